// A host for tests that keeps the bridge's contract: every call answers
// asynchronously with a value, or rejects with the error text itself.
import type { Bridge, Unlisten } from "./host";

export type FakeHandler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export interface FakeCall {
  name: string;
  args: Record<string, unknown>;
}

export class HostError {
  constructor(readonly text: string) {}
}

export class FakeHost implements Bridge {
  readonly calls: FakeCall[] = [];
  private readonly handlers = new Map<string, FakeHandler>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  /** Answers `name` with `handler`'s value; a thrown HostError becomes the error text. */
  on(name: string, handler: FakeHandler): this {
    this.handlers.set(name, handler);
    return this;
  }

  async invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ name, args });
    const handler = this.handlers.get(name);
    if (!handler) throw `Commande inconnue : « ${name} ».`;
    try {
      const value = await handler(args);
      return value === undefined ? null : value;
    } catch (error) {
      if (error instanceof HostError) throw error.text;
      throw error;
    }
  }

  listen(event: string, handler: (payload: unknown) => void): Unlisten {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(handler);
    return () => set?.delete(handler);
  }

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload);
  }

  callsOf(name: string): FakeCall[] {
    return this.calls.filter((call) => call.name === name);
  }
}
