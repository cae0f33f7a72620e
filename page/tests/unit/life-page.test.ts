// The life feature on the page's document, with a scripted server and a fake
// character: refreshes, play reports, caresses, celebrations and nudges.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CompanionLife, type LifeHost, type LifePanel } from "../../src/life/life";
import { PROACTIVE_KEY } from "../../src/life/nudges";
import { SEEN_DAY_KEY } from "../../src/life/progress";
import { memoryStorage } from "./memory-storage";
import { needsRecord, progressRecord, randoms } from "./life-fixtures";

const page = readFileSync(join(__dirname, "../../index.html"), "utf8");
const body = page.slice(page.indexOf("<body>") + 6, page.indexOf("</body>"));

type Answer = unknown | ((body: unknown) => unknown);

function setup(answers: Record<string, Answer> = {}, random = randoms()) {
  document.body.innerHTML = body;
  const log: string[] = [];
  const calls: { method: string; path: string; body: unknown }[] = [];
  const opened = new Set<LifePanel>();
  const server = { ...answers };
  let pairing = false;
  let life: CompanionLife | null = null;
  const host: LifeHost = {
    api: async (method, path, payload) => {
      calls.push({ method, path, body: payload });
      const answer = server[`${method} ${path}`];
      if (answer instanceof Error || typeof answer === "string") throw answer instanceof Error ? answer.message : answer;
      return typeof answer === "function" ? (answer as (b: unknown) => unknown)(payload) : answer;
    },
    companion: () => ({
      perform: (action, options) => (log.push(`${action}${options?.force ? "!" : ""}`), true),
      notice: () => void log.push("notice"),
      eat: () => 720,
      getAppearance: () => "didi",
    }),
    signedIn: () => true,
    pairingShown: () => pairing,
    showPairing: () => {
      pairing = true;
      log.push("pairing");
    },
    isUnauthenticated: (e) => e === "UNAUTHENTICATED",
    errorMessage: (e) => String(e),
    openChat: () => {
      document.getElementById("speech")!.hidden = false;
      log.push("openChat");
    },
    addCompanionMessage: (text) => void log.push(`chat: ${text}`),
    markUserActivity: () => void log.push("activity"),
    lastUserActivity: () => 0,
    preferences: () => ({ proactivity: "balanced", doNotDisturb: false }),
    openPanel: (panel) => void opened.add(panel),
    // As the shell does: hiding a shown panel runs its close step.
    closePanel: (panel) => {
      if (opened.delete(panel) && panel === "stars-panel") life?.onStarsClosed();
    },
    panelShown: (panel) => opened.has(panel),
    ballState: () => undefined,
    storage: memoryStorage(),
    now: () => Date.now(),
    random,
  };
  life = new CompanionLife(host);
  const teaser = () => document.getElementById("pet-teaser")!;
  return { life, host, log, calls, server, teaser, opened };
}

const NEEDS = "GET /api/v1/companion/needs";
const PLAY = "POST /api/v1/companion/play";
const PROGRESS = "GET /api/v1/companion/progress";
const FEED = "POST /api/v1/companion/feed";
const CHALLENGES_CAKE = "🧁 Tous les défis du jour : un gâteau en récompense !";
const pantry = (remaining: number, bonus: number) => ({ pantry: { remaining, capacity: 5, bonus } });
const COOKIE = { key: "cookie", name: "Cookie", emoji: "🍪" };

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 2, 7, 14, 0));
});
afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

describe("needs refresh", () => {
  it("forced or every 5 minutes; the gauges and the pantry dot follow the estimate", async () => {
    const computed = new Date(2026, 2, 7, 12, 0).toISOString();
    const { life, calls } = setup({ [NEEDS]: needsRecord({ computed_at: computed, fullness: 50, hunger_per_hour: 5 }) });
    await life.refreshNeeds(false);
    await life.refreshNeeds(false);
    expect(calls).toHaveLength(1);
    expect(document.getElementById("hunger-value")!.textContent).toBe("40 %");
    expect(document.getElementById("hunger-badge")!.hidden).toBe(false);
    expect(document.getElementById("open-pantry")!.title).toBe("Garde-manger — il a un petit creux");
    expect(document.getElementById("hunger-fill")!.parentElement!.getAttribute("aria-valuenow")).toBe("40");
    vi.advanceTimersByTime(5 * 60_000);
    await life.refreshNeeds(false);
    await life.refreshNeeds(true);
    expect(calls).toHaveLength(3);
  });

  it("a bonus grown from 1 to 2 announces the challenges cake 2.6 s later; the first record announces nothing", async () => {
    const { life, server, teaser } = setup({ [NEEDS]: needsRecord({ pantry: { remaining: 2, capacity: 5, bonus: 1 } }) });
    await life.refreshNeeds(true);
    vi.advanceTimersByTime(3000);
    expect(teaser().hidden).toBe(true);
    server[NEEDS] = needsRecord({ pantry: { remaining: 3, capacity: 5, bonus: 2 } });
    await life.refreshNeeds(true);
    vi.advanceTimersByTime(2599);
    expect(teaser().hidden).toBe(true);
    vi.advanceTimersByTime(1);
    expect(teaser().textContent).toBe("🧁 Tous les défis du jour : un gâteau en récompense !");
  });

  it("a meal that ate a bonus cake lowers the bonus seen, so the next cake won is still announced", async () => {
    const { life, server, teaser } = setup({ [NEEDS]: needsRecord({ pantry: { remaining: 2, capacity: 5, bonus: 2 } }) });
    await life.refreshNeeds(true);
    life.keepNeeds(needsRecord({ pantry: { remaining: 1, capacity: 5, bonus: 1 } }));
    server[NEEDS] = needsRecord({ pantry: { remaining: 2, capacity: 5, bonus: 2 } });
    await life.refreshNeeds(true);
    vi.advanceTimersByTime(2600);
    expect(teaser().textContent).toBe("🧁 Tous les défis du jour : un gâteau en récompense !");
  });

  // Before a meal, its answer, and the refresh the completed challenges trigger.
  it.each([
    ["a day's cake eaten, the challenges' cake won", [3, 1], [3, 2], true],
    ["the last won cake eaten, the challenges' cake won", [2, 2], [2, 2], true],
    ["a day's cake eaten, nothing won", [3, 1], [2, 1], false],
    ["a won cake eaten, nothing won", [2, 2], [1, 1], false],
  ])("a meal: %s", async (_, before, after, announced) => {
    const { life, server, teaser } = setup({ [NEEDS]: needsRecord(pantry(before[0], before[1])) });
    await life.refreshNeeds(true);
    const meal = needsRecord(pantry(after[0], after[1]));
    server[FEED] = { needs: meal, outcome: "eaten", favorite: false };
    server[NEEDS] = meal;
    const eaten = life.feed(COOKIE, document.getElementById("pet")!, true);
    await vi.advanceTimersByTimeAsync(1000);
    await eaten;
    await life.refreshNeeds(true);
    vi.advanceTimersByTime(2600);
    expect(teaser().textContent === CHALLENGES_CAKE).toBe(announced);
  });
});

describe("play reports", () => {
  it.each([
    ["a ball cake and the challenges' cake", "ball", 3, ["🧁 5 balles rattrapées : un gâteau gagné !", CHALLENGES_CAKE]],
    ["the challenges' cake named, a caress cake too", "challenges", 3, [CHALLENGES_CAKE, "🧁 Merci pour les câlins ! Un gâteau en plus dans le garde-manger."]],
    ["one cake", "ball", 2, ["🧁 5 balles rattrapées : un gâteau gagné !", null]],
  ])("%s: each is announced in turn", async (_, reward, bonus, said) => {
    const { life, teaser } = setup({ [NEEDS]: needsRecord(pantry(3, 1)), [PLAY]: { needs: needsRecord(pantry(3 + bonus - 1, bonus)), reward, gained: 1 } });
    await life.refreshNeeds(true);
    await life.reportPlay(reward === "challenges" ? "pet" : "ball");
    const shown = () => (teaser().hidden ? null : teaser().textContent);
    vi.advanceTimersByTime(2600);
    const first = shown();
    vi.advanceTimersByTime(4500);
    expect([first, shown()]).toEqual(said);
  });

  it("a catch that fills the fun puts the ball away and the companion is fully entertained 1.2 s later", async () => {
    const { life, log, calls, teaser } = setup({ [PLAY]: { needs: needsRecord({ fun: 100 }), gained: 1, reward: "ball" } });
    life.startBall();
    expect(life.ball.active).toBe(true);
    await life.reportPlay("ball");
    expect(calls.map((c) => `${c.method} ${c.path}`)).toEqual([PLAY, PROGRESS]);
    expect(life.ball.active).toBe(false);
    expect(document.getElementById("start-ball-title")!.textContent).toBe("Lancer la balle");
    vi.advanceTimersByTime(1200);
    expect(log.at(-1)).toBe("affection!");
    expect(teaser().textContent).toBe("Je suis comblé ! Merci pour la partie 🤩");
    vi.advanceTimersByTime(1400);
    expect(teaser().textContent).toBe("🧁 5 balles rattrapées : un gâteau gagné !");
  });

  it.each([
    ["fun below 100", { needs: needsRecord({ fun: 99 }), gained: 1 }, true],
    ["not counted", { needs: needsRecord({ fun: 100 }), gained: 0 }, true],
    ["sleepy", { needs: needsRecord({ fun: 40 }), outcome: "sleepy" }, false],
  ])("%s", async (_, answer, stillPlaying) => {
    const { life, teaser } = setup({ [PLAY]: answer });
    life.startBall();
    await life.reportPlay("ball");
    expect(life.ball.active).toBe(stillPlaying);
    if (!stillPlaying) expect(teaser().textContent).toBe("Je suis fatigué… On jouera demain ? 😴");
  });

  it("a lost device goes back to pairing with the ball put away, and catches report nothing more; other failures leave the game running", async () => {
    const { life, log, server, calls } = setup({ [PLAY]: "OFFLINE" });
    life.startBall();
    await life.reportPlay("ball");
    expect(life.ball.active).toBe(true);
    server[PLAY] = "UNAUTHENTICATED";
    await life.reportPlay("ball");
    expect(log.at(-1)).toBe("pairing");
    expect(life.ball.active).toBe(false);
    const reports = calls.length;
    vi.advanceTimersByTime(2000);
    (life as unknown as { ballCaught(): void }).ballCaught();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toHaveLength(reports);
    expect(log.filter((l) => l === "pairing")).toHaveLength(1);
  });

  it("a stars score is reported from 3 points, with the score", async () => {
    const { life, calls } = setup({ [PLAY]: { needs: needsRecord(), gained: 1 } });
    const end = (score: number) => (life as unknown as { starsEnded(s: number, b: number, r: boolean): void }).starsEnded(score, 10, false);
    end(2);
    end(3);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.filter((c) => c.path === "/api/v1/companion/play").map((c) => c.body)).toEqual([{ activity: "stars", score: 3 }]);
  });
});

describe("games nobody can see", () => {
  it("closing the speech bubble ends a stars game: no score is commented 30 s later", () => {
    const { life, log, teaser, opened } = setup();
    life.openStars();
    life.stars!.start();
    life.onChatClosed();
    expect(opened.has("stars-panel")).toBe(false);
    expect(life.stars!.active).toBe(false);
    vi.advanceTimersByTime(40_000);
    expect(log.filter((l) => l.startsWith("affection") || l.startsWith("joy"))).toEqual([]);
    expect(teaser().hidden).toBe(true);
  });
});

describe("another account", () => {
  it("after the pairing screen nothing of the previous account is kept: no gauges, no cake or level celebrated", async () => {
    const { life, log, server, teaser } = setup({
      [NEEDS]: needsRecord({ ...pantry(3, 1), fullness: 30, computed_at: new Date(2026, 2, 7, 14).toISOString() }),
      [PROGRESS]: progressRecord({ level: 2 }),
    });
    await life.refreshNeeds(true);
    await life.refreshProgress(true);
    life.startBall();
    expect(document.getElementById("hunger-badge")!.hidden).toBe(false);
    life.forgetAccount();
    expect(life.ball.active).toBe(false);
    expect(document.getElementById("hunger-badge")!.hidden).toBe(true);
    expect(document.getElementById("hunger-value")!.textContent).toBe("");
    expect(document.getElementById("pantry-foods")!.children).toHaveLength(0);
    expect(document.getElementById("progress-chip")!.hidden).toBe(true);
    // The next account has more cakes won and a higher level: its own, nothing to celebrate.
    server[NEEDS] = needsRecord(pantry(6, 4));
    server[PROGRESS] = progressRecord({ level: 5 });
    log.length = 0;
    await life.refreshNeeds(true);
    await life.refreshProgress(true);
    vi.advanceTimersByTime(10_000);
    expect(log).toEqual([]);
    expect(teaser().hidden).toBe(true);
  });
});

describe("caresses", () => {
  it("hearts every time; affection at most every 5 s; a report at most every 12 s", async () => {
    const { life, log, calls } = setup({ [PLAY]: { needs: needsRecord(), gained: 1 } });
    const reports = () => calls.filter((c) => c.path === "/api/v1/companion/play").length;
    life.stroked(100, 200);
    vi.advanceTimersByTime(280);
    expect(document.querySelectorAll(".pet-heart")).toHaveLength(3);
    expect(reports()).toBe(1);
    expect(log.filter((l) => l === "affection")).toHaveLength(1);
    vi.advanceTimersByTime(4000);
    life.stroked(100, 200);
    expect(log.filter((l) => l === "affection")).toHaveLength(1);
    vi.advanceTimersByTime(2000);
    life.stroked(100, 200);
    expect(log.filter((l) => l === "affection")).toHaveLength(2);
    expect(reports()).toBe(1);
    vi.advanceTimersByTime(6100);
    life.stroked(100, 200);
    expect(reports()).toBe(2);
    vi.advanceTimersByTime(280 + 1300);
    expect(document.querySelectorAll(".pet-heart")).toHaveLength(0);
  });
});

describe("progress refresh", () => {
  it("the first record announces the day 3 s later, once; a challenge done later is celebrated 2.2 s after", async () => {
    const { life, log, server, teaser, host } = setup({ [PROGRESS]: progressRecord() }, () => 0.5);
    await life.refreshProgress(true, true);
    expect(document.getElementById("progress-chip")!.hidden).toBe(false);
    expect(host.storage!.getItem(SEEN_DAY_KEY)).toBe("2026-03-07");
    vi.advanceTimersByTime(3000);
    expect(log).toEqual(["wave!"]);
    expect(teaser().textContent).toBe("Nouveaux défis du jour ! 🏆 Clique sur « Niv. » à côté de mon nom.");
    log.length = 0;
    const done = progressRecord();
    done.challenges[0].done = true;
    server[PROGRESS] = done;
    await life.refreshProgress(true, true);
    vi.advanceTimersByTime(2199);
    expect(log).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(log).toEqual(["notice", "joy!"]);
    expect(teaser().textContent).toBe("🏆 Défi réussi : nourrir ton compagnon ! +20 XP");
    vi.advanceTimersByTime(240);
    expect([...document.querySelectorAll(".pet-heart")].map((h) => h.textContent)).toEqual(["⭐", "✨", "⭐"]);
  });

  it("all done: the needs are fetched again; a failed fetch changes nothing", async () => {
    const { life, calls, server } = setup({ [PROGRESS]: progressRecord(), [NEEDS]: needsRecord() });
    await life.refreshProgress(true);
    server[PROGRESS] = progressRecord({ all_done: true, challenges: progressRecord().challenges.map((c) => ({ ...c, done: true })) });
    await life.refreshProgress(true);
    expect(calls.map((c) => c.path)).toContain("/api/v1/companion/needs");
    const chip = document.getElementById("progress-chip")!.textContent;
    server[PROGRESS] = "OFFLINE";
    await life.refreshProgress(true);
    expect(document.getElementById("progress-chip")!.textContent).toBe(chip);
  });

  it("an answer that is not a progress record is treated as a failure: no chip, no announcement", async () => {
    const { life, host, teaser } = setup({ [PROGRESS]: {} });
    await life.refreshProgress(true, true);
    vi.advanceTimersByTime(3000);
    expect(document.getElementById("progress-chip")!.hidden).toBe(true);
    expect(host.storage!.getItem(SEEN_DAY_KEY)).toBeNull();
    expect(teaser().hidden).toBe(true);
  });
});

describe("nudges on the page", () => {
  it("typing in the open chat postpones; the open chat without the focus gets the message with its hint", () => {
    const hungry = needsRecord({ computed_at: new Date(2026, 2, 7, 14).toISOString(), fullness: 30 });
    const { life, log, host } = setup({}, () => 0.1);
    life.keepNeeds(hungry);
    document.getElementById("speech")!.hidden = false;
    document.getElementById("chat-input")!.focus();
    life.nudgeCheck();
    expect(host.storage!.getItem(PROACTIVE_KEY)).toBeNull();
    (document.activeElement as HTMLElement).blur();
    life.nudgeCheck();
    expect(log.at(-1)).toBe("chat: J’ai un petit creux… 🧁 (garde-manger : 🧁 en haut)");
  });

  it("clicking a play nudge while sleepy sends the character to bed with the tired words", () => {
    const { life, log, teaser } = setup();
    life.keepNeeds(needsRecord({ sleepy: true }));
    life.showNudge({ text: "On joue ? ⚽", action: "play" });
    teaser().click();
    expect(log.slice(-1)).toEqual(["sleep!"]);
    expect(life.ball.active).toBe(false);
    expect(teaser().textContent).toBe("Je suis fatigué… On jouera demain ? 😴");
  });
});
