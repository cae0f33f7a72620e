// Opening and closing the chat: the speech section with no panel over the
// message log, and the keyboard in the chat field.
import { markUserActivity } from "./activity";
import { requireElement } from "./dom";
import { hideAllPanels } from "./panels";
import { registry, services } from "./services";

export const CHAT_FOCUS_DELAY_MS = 40;

export function openChat(): void {
  requireElement("speech").hidden = false;
  hideAllPanels();
  services.hideTeaser();
  markUserActivity();
  setTimeout(() => requireElement("chat-input").focus(), CHAT_FOCUS_DELAY_MS);
  registry.emit("chatOpened");
}

/** Hides the speech section; the panels keep their state until the chat opens again. */
export function closeChat(): void {
  const speech = requireElement("speech");
  const hadFocus = speech.contains(document.activeElement);
  speech.hidden = true;
  // The keyboard goes back to the character, which opens the chat again.
  if (hadFocus) requireElement("pet-hitbox").focus({ preventScroll: true });
  registry.emit("chatClosed");
}

export function toggleChat(): void {
  if (requireElement("speech").hidden) openChat();
  else closeChat();
}
