// Conversation: the chat session, message analysis, voice, the conversations
// and folders browser, reply actions and the countdown.
import type { Feature } from "../shell/registry";

export const conversationFeature: Feature = {
  name: "conversation",
  panels: [{ id: "conversations-panel", openers: ["open-conversations"] }],
};
