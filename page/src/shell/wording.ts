// The few texts that name the user's system: each host platform has its own.
import { requireElement } from "./dom";
import { hostPlatform, type HostPlatform } from "./host";

export interface PlatformWording {
  /** The platform text the heartbeat reports when the web view gives none. */
  platformName: string;
  /** The settings checkbox for starting with the user's session. */
  autostartLabel: string;
  /** What to do when the system refused the microphone. */
  microphoneDenied: string;
}

const WORDING: Record<HostPlatform, PlatformWording> = {
  Linux: {
    platformName: "Linux",
    autostartLabel: "Lancer à l’ouverture de session",
    microphoneDenied: "accès refusé — autorise l’accès au micro dans les réglages de son ou de confidentialité du système",
  },
  Windows: {
    platformName: "Windows",
    autostartLabel: "Lancer au démarrage de Windows",
    microphoneDenied:
      "accès refusé — active « Autoriser les applications de bureau à accéder au micro » dans les réglages Windows",
  },
};

export function platformWording(platform: HostPlatform = hostPlatform()): PlatformWording {
  return WORDING[platform];
}

/** Puts the platform's own texts into the document (the page ships the Linux ones). */
export function showPlatformWording(wording: PlatformWording = platformWording()): void {
  requireElement("launch-at-startup-text").textContent = wording.autostartLabel;
}
