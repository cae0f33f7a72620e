// The settings panel's own controls: the settings level and its visibility,
// the server address, start at login and the diagnostic. The preference
// controls, the window size and the appearance tiles are wired by the shell
// and the presence code; every change inside the panel is pushed by the shell.
import { errorMessage } from "../shell/errors";
import { buildDiagnostic, diagnosticText, type DiagnosticSources } from "./diagnostic";
import { isSettingsLevel, readStoredLevel, storeLevel } from "./settings-level";

export interface Autostart {
  isEnabled(): Promise<unknown>;
  enable(): Promise<unknown>;
  disable(): Promise<unknown>;
}

export interface SettingsDeps {
  document: Document;
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  autostart: Autostart;
  writeClipboard(text: string): Promise<void>;
  diagnostic: DiagnosticSources;
  storage(): Storage | undefined;
}

export const ADDRESS_SAVED = "Adresse enregistrée.";
export const DIAGNOSTIC_COPIED = "Diagnostic copié dans le presse-papiers.";
export const DIAGNOSTIC_FAILED = "Impossible de copier le diagnostic.";

export class SettingsPanel {
  constructor(private readonly deps: SettingsDeps) {}

  private element<T extends HTMLElement = HTMLElement>(id: string): T {
    const element = this.deps.document.getElementById(id);
    if (!element) throw new Error(`Élément introuvable : ${id}`);
    return element as T;
  }

  /** Shows the level's controls and keeps it for the next start; an unknown level changes nothing. */
  applyLevel(level: unknown): void {
    if (!isSettingsLevel(level)) return;
    this.element("app").dataset.settingsLevel = level;
    storeLevel(this.deps.storage(), level);
  }

  /** The level kept from an earlier run, before the server is asked. */
  applyStoredLevel(): void {
    const level = readStoredLevel(this.deps.storage());
    if (level) this.element("app").dataset.settingsLevel = level;
  }

  showStatus(text: string, tone: "ok" | "error"): void {
    const status = this.element("settings-status");
    status.textContent = text;
    status.dataset.tone = tone;
  }

  clearStatus(): void {
    const status = this.element("settings-status");
    status.textContent = "";
    delete status.dataset.tone;
  }

  /** Puts the host's current server address into the field; when the host cannot read it, says why. */
  async fillAddress(): Promise<void> {
    try {
      this.element<HTMLInputElement>("settings-api-url").value = String(await this.deps.invoke("get_api_url"));
    } catch (error) {
      // The field is left as it is: saving an address there is the way out.
      this.showStatus(errorMessage(error), "error");
    }
  }

  /** At start-up: the real state of start at login, or a disabled checkbox when it cannot be read. */
  async readAutostart(): Promise<void> {
    const box = this.element<HTMLInputElement>("launch-at-startup");
    try {
      box.checked = (await this.deps.autostart.isEnabled()) === true;
    } catch {
      box.disabled = true;
    }
  }

  async changeAutostart(): Promise<void> {
    const box = this.element<HTMLInputElement>("launch-at-startup");
    try {
      await (box.checked ? this.deps.autostart.enable() : this.deps.autostart.disable());
    } catch {
      try {
        box.checked = (await this.deps.autostart.isEnabled()) === true;
      } catch {
        // The checkbox keeps what the user clicked.
      }
    }
  }

  async saveAddress(): Promise<void> {
    const url = this.element<HTMLInputElement>("settings-api-url").value.trim();
    try {
      await this.deps.invoke("set_api_url", { url });
      this.showStatus(ADDRESS_SAVED, "ok");
    } catch (error) {
      this.showStatus(errorMessage(error), "error");
    }
  }

  async copyDiagnostic(): Promise<void> {
    try {
      await this.deps.writeClipboard(diagnosticText(await buildDiagnostic(this.deps.diagnostic)));
      this.showStatus(DIAGNOSTIC_COPIED, "ok");
    } catch {
      this.showStatus(DIAGNOSTIC_FAILED, "error");
    }
  }

  wire(): void {
    this.element("launch-at-startup").addEventListener("change", () => void this.changeAutostart());
    this.element("save-settings").addEventListener("click", () => void this.saveAddress());
    this.element("copy-diagnostic").addEventListener("click", () => void this.copyDiagnostic());
  }
}
