// When the user last interacted with the companion (the nudges read it). It
// starts at page load, not at the end of start-up.
let lastActivity = Date.now();

export function markUserActivity(now: number = Date.now()): void {
  lastActivity = now;
}

export function lastUserActivity(): number {
  return lastActivity;
}
