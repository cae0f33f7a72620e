// Pairing this computer with a code from the dashboard, and removing it again.
import { invoke } from "./host";
import { requireElement } from "./dom";
import { errorMessage } from "./errors";
import { openChat } from "./chat";
import { companion } from "./companion";
import { services } from "./services";
import { hidePanel } from "./panels";
import { enterPairedMode, showPairing } from "./session";

export const PAIRING_LABEL = "Associer cet appareil";

function showPairingError(text: string): void {
  const error = requireElement("pairing-error");
  error.textContent = text;
  error.hidden = false;
}

export async function submitPairing(): Promise<void> {
  const code = requireElement<HTMLInputElement>("pairing-code").value.trim();
  const submit = requireElement<HTMLButtonElement>("pairing-submit");
  if (code.length < 4) {
    showPairingError("Saisissez le code affiché sur votre tableau de bord.");
    return;
  }
  if (submit.disabled) return;
  requireElement("pairing-error").hidden = true;
  submit.disabled = true;
  submit.textContent = "Association…";
  try {
    const url = requireElement<HTMLInputElement>("pairing-api-url").value.trim();
    if (url !== "") await invoke("set_api_url", { url });
    const deviceName = requireElement<HTMLInputElement>("pairing-device").value.trim();
    const result = (await invoke("pair", { code, deviceName })) as { companion?: { name?: unknown } } | null;
    const name = typeof result?.companion?.name === "string" ? result.companion.name : null;
    requireElement("pairing").hidden = true;
    companion.express("joy", { force: true });
    await enterPairedMode(name);
    openChat();
    services.addSystemMessage("Cet appareil est associé. Mae govannen !");
  } catch (error) {
    showPairingError(errorMessage(error));
  } finally {
    submit.disabled = false;
    submit.textContent = PAIRING_LABEL;
  }
}

export function wirePairing(): void {
  requireElement("pairing-submit").addEventListener("click", () => void submitPairing());
  requireElement("pairing-code").addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      void submitPairing();
    }
  });
}

/** Puts the host's current server address into a field; a failure leaves the field as it is. */
export async function fillServerAddress(input: HTMLInputElement): Promise<void> {
  try {
    input.value = String(await invoke<string>("get_api_url"));
  } catch {
    // Left as it is.
  }
}

export function quit(): void {
  void invoke("quit").catch(() => undefined);
}

export function wireQuit(): void {
  requireElement("quit-app").addEventListener("click", quit);
  requireElement("pairing-quit").addEventListener("click", quit);
  document.addEventListener("keydown", (event) => {
    if ((event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "q") {
      event.preventDefault();
      quit();
    }
  });
}

export function wireUnpair(): void {
  const confirm = requireElement("unpair-confirm");
  requireElement("unpair").addEventListener("click", () => {
    confirm.hidden = false;
    requireElement("unpair-no").focus();
  });
  requireElement("unpair-no").addEventListener("click", () => {
    confirm.hidden = true;
  });
  requireElement("unpair-yes").addEventListener("click", async () => {
    confirm.hidden = true;
    let confirmed: unknown;
    try {
      confirmed = await invoke("unpair");
    } catch (error) {
      const status = requireElement("settings-status");
      status.textContent = errorMessage(error);
      status.dataset.tone = "error";
      return;
    }
    services.clearMessages();
    hidePanel("settings-panel");
    showPairing({ unpaired: true });
    if (confirmed === false) {
      const error = requireElement("pairing-error");
      error.textContent =
        "Appareil retiré ici, mais le serveur est injoignable : retirez-le aussi depuis « Mes appareils » sur le site pour libérer son emplacement.";
      error.hidden = false;
    }
  });
}
