// Page-wide state of the two screens (pairing, paired mode) and the work
// that starts when the device is known to the server.
import { apiCall } from "./api";
import { showCompanionName } from "./companion-name";
import { application } from "./host";
import { requireElement } from "./dom";
import { compareVersions, isUnauthenticated } from "./errors";
import { registry, services } from "./services";
import { REVOKED_TEXT } from "./texts";
import { platformWording } from "./wording";

export const session = {
  pairedMode: false,
  /** Minimum desktop version last demanded by the server; sending chat messages is refused while set. */
  requiredVersion: null as string | null,
  serverCompanionName: "",
  /** Forced pull of the server-managed settings (set by the start-up sequence). */
  pullSettings: (_force: boolean): Promise<void> | void => undefined,
};

export const PAIRING_FOCUS_DELAY_MS = 50;

export function pairingShown(): boolean {
  return !requireElement("pairing").hidden;
}

/**
 * Back to the pairing screen. From paired mode this is the server refusing the device token
 * (the computer was removed from the account), unless the user unpaired it here: the screen
 * then says why, and the old code is of no more use.
 */
export function showPairing(options: { unpaired?: boolean } = {}): void {
  if (session.pairedMode && options?.unpaired !== true) {
    requireElement<HTMLInputElement>("pairing-code").value = "";
    const error = requireElement("pairing-error");
    error.textContent = REVOKED_TEXT;
    error.hidden = false;
  }
  requireElement("speech").hidden = true;
  requireElement("pairing").hidden = false;
  session.pairedMode = false;
  registry.emit("pairingShown");
  setTimeout(() => requireElement<HTMLInputElement>("pairing-code").focus(), PAIRING_FOCUS_DELAY_MS);
}

function companionNameOf(value: unknown): string | null {
  const companion = (value as { companion?: { name?: unknown } } | null)?.companion;
  return typeof companion?.name === "string" && companion.name !== "" ? companion.name : null;
}

export async function enterPairedMode(name?: string | null): Promise<void> {
  session.pairedMode = true;
  if (name) session.serverCompanionName = name;
  try {
    const me = companionNameOf(await apiCall("GET", "/api/v1/me"));
    if (me) session.serverCompanionName = me;
  } catch {
    // The name is a nicety.
  }
  showCompanionName();
  try {
    await services.loadCurrentConversation();
  } catch (error) {
    if (isUnauthenticated(error)) {
      showPairing();
      return;
    }
  }
  // Started, not awaited; each one fails silently and tries again at its next trigger.
  for (const start of [() => sendHeartbeat(), () => session.pullSettings(true)]) {
    void Promise.resolve().then(start).catch(() => undefined);
  }
  registry.emit("pairedModeEntered");
}

/** The platform the heartbeat reports, from the web view's own text. */
export function platformText(platform: string | undefined): string {
  const text = (platform ?? "").trim();
  if (text === "") return platformWording().platformName;
  return text;
}

export async function sendHeartbeat(): Promise<void> {
  if (!session.pairedMode) return;
  try {
    const version = await application.version();
    const answer = (await apiCall("POST", "/api/v1/device/heartbeat", {
      app_version: version,
      platform_version: platformText(typeof navigator !== "undefined" ? navigator.platform : ""),
    })) as { minimum_desktop_version?: unknown } | null;
    const minimum = typeof answer?.minimum_desktop_version === "string" ? answer.minimum_desktop_version : "";
    if (minimum !== "" && compareVersions(version, minimum) < 0) {
      if (session.requiredVersion !== minimum) {
        session.requiredVersion = minimum;
        services.addSystemMessage(
          `Une mise à jour de Reveri est nécessaire (version ${minimum} minimum, vous avez la ${version}). Téléchargez la dernière version depuis le site.`,
        );
      }
    } else {
      session.requiredVersion = null;
    }
  } catch (error) {
    if (isUnauthenticated(error)) showPairing();
  }
}
