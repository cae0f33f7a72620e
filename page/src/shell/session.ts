// Page-wide state of the two screens (pairing, paired mode) and the work
// that starts when the device is known to the server.
import { application } from "./host";
import { requireElement } from "./dom";
import { compareVersions, isUnauthenticated } from "./errors";
import { features, type Companion } from "./features";

export const session = {
  pairedMode: false,
  /** Minimum desktop version last demanded by the server; sending chat messages is refused while set. */
  requiredVersion: null as string | null,
  serverCompanionName: "",
  controller: null as Companion | null,
  /** Forced pull of the server-managed settings (set by the start-up sequence). */
  pullSettings: (_force: boolean): Promise<void> | void => undefined,
};

let visitsStarted = false;

export function showPairing(): void {
  requireElement("speech").hidden = true;
  requireElement("pairing").hidden = false;
  session.pairedMode = false;
  features.clearCurrentConversation();
  setTimeout(() => requireElement<HTMLInputElement>("pairing-code").focus(), 50);
}

function companionNameOf(value: unknown): string | null {
  const companion = (value as { companion?: { name?: unknown } } | null)?.companion;
  return typeof companion?.name === "string" && companion.name !== "" ? companion.name : null;
}

export async function enterPairedMode(name?: string | null): Promise<void> {
  session.pairedMode = true;
  if (name) session.serverCompanionName = name;
  try {
    const me = companionNameOf(await features.api("GET", "/api/v1/me"));
    if (me) session.serverCompanionName = me;
  } catch {
    // The name is a nicety.
  }
  try {
    await features.loadCurrentConversation();
  } catch (error) {
    if (isUnauthenticated(error)) {
      showPairing();
      return;
    }
  }
  const background = [
    () => features.refreshMemoryCandidates(),
    () => sendHeartbeat(),
    () => features.refreshNeeds(true),
    () => features.refreshProgress(true),
    () => session.pullSettings(true),
    () => features.loadExclusiveAppearances(),
  ];
  for (const start of background) void Promise.resolve().then(start).catch(() => undefined);
  if (!visitsStarted) {
    visitsStarted = true;
    features.startVisitPolling();
  }
}

function platformText(): string {
  const platform = typeof navigator !== "undefined" ? navigator.platform : "";
  return platform || "Windows";
}

export async function sendHeartbeat(): Promise<void> {
  if (!session.pairedMode) return;
  try {
    const version = await application.version();
    const answer = (await features.api("POST", "/api/v1/device/heartbeat", {
      app_version: version,
      platform_version: platformText(),
    })) as { minimum_desktop_version?: unknown } | null;
    const minimum = typeof answer?.minimum_desktop_version === "string" ? answer.minimum_desktop_version : "";
    if (minimum !== "" && compareVersions(version, minimum) < 0) {
      if (session.requiredVersion !== minimum) {
        session.requiredVersion = minimum;
        features.addSystemMessage(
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
