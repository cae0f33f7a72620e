// The technical diagnostic the user can copy for support: versions, server,
// pairing, a few preferences and the web view's environment. Each value is
// read on its own, so one failed read only replaces that value.

export const UNKNOWN = "inconnue";

export interface DiagnosticSources {
  now(): Date;
  appVersion(): Promise<unknown>;
  shellVersion(): Promise<unknown>;
  apiUrl(): Promise<unknown>;
  isPaired(): Promise<unknown>;
  launchAtStartup(): Promise<unknown>;
  appearance(): string;
  profile(): string;
  doNotDisturb(): boolean;
  platform(): string;
  language(): string;
  reducedMotion(): boolean;
  viewport(): { width: number; height: number };
}

export interface Diagnostic {
  generatedAt: string;
  app: { version: string; shellVersion: string };
  server: { apiUrl: string };
  device: { paired: boolean };
  preferences: { appearance: string; profile: string; doNotDisturb: boolean; launchAtStartup: boolean };
  environment: { platform: string; language: string; reducedMotion: boolean; viewport: { width: number; height: number } };
}

async function textOr(read: () => Promise<unknown>): Promise<string> {
  try {
    const value = await read();
    return typeof value === "string" && value.trim() !== "" ? value : UNKNOWN;
  } catch {
    return UNKNOWN;
  }
}

async function flag(read: () => Promise<unknown>): Promise<boolean> {
  try {
    return (await read()) === true;
  } catch {
    return false;
  }
}

/** Members in the order support reads them; nothing typed by the user or said in the chat. */
export async function buildDiagnostic(sources: DiagnosticSources): Promise<Diagnostic> {
  const [version, shellVersion, apiUrl, paired, launchAtStartup] = await Promise.all([
    textOr(sources.appVersion),
    textOr(sources.shellVersion),
    textOr(sources.apiUrl),
    flag(sources.isPaired),
    flag(sources.launchAtStartup),
  ]);
  const { width, height } = sources.viewport();
  return {
    generatedAt: sources.now().toISOString(),
    app: { version, shellVersion },
    server: { apiUrl },
    device: { paired },
    preferences: {
      appearance: sources.appearance(),
      profile: sources.profile(),
      doNotDisturb: sources.doNotDisturb(),
      launchAtStartup,
    },
    environment: {
      platform: sources.platform(),
      language: sources.language(),
      reducedMotion: sources.reducedMotion(),
      viewport: { width, height },
    },
  };
}

export function diagnosticText(diagnostic: Diagnostic): string {
  return JSON.stringify(diagnostic, null, 2);
}
