// The page's start-up sequence.
import { requireElement } from "./dom";
import { invoke } from "./host";

export async function startPage(): Promise<void> {
  const app = requireElement("app");
  if (!app.dataset.companion) app.dataset.companion = "didi";
  // Ctrl+Q leaves the application from anywhere in the page.
  document.addEventListener("keydown", (event) => {
    if (event.ctrlKey && !event.altKey && (event.key === "q" || event.key === "Q")) {
      event.preventDefault();
      void invoke("quit").catch(() => undefined);
    }
  });
}
