// The level chip next to the companion's name and the progress panel.
import type { ProgressState } from "../shell/api";
import {
  bonusText, challengeCount, challengePercent, chipText, chipTitle, levelSpan, streakText,
} from "./progress";

function el(doc: Document, tag: string, className: string, text?: string): HTMLElement {
  const element = doc.createElement(tag);
  element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

function bar(doc: Document, extra: string, percent: number): { track: HTMLElement; fill: HTMLElement } {
  const track = el(doc, "div", `hunger__track${extra}`);
  const fill = el(doc, "span", "hunger__fill");
  fill.style.width = `${percent}%`;
  track.append(fill);
  return { track, fill };
}

export function renderChip(chip: HTMLElement, record: ProgressState): void {
  chip.textContent = chipText(record);
  chip.classList.toggle("progress-chip--todo", !record.all_done);
  chip.title = chipTitle(record);
  chip.hidden = false;
}

export function renderProgressPanel(body: HTMLElement, record: ProgressState): void {
  const doc = body.ownerDocument;
  const { into, span, percent } = levelSpan(record);

  const level = el(doc, "div", "progress-level");
  const title = el(doc, "div", "progress-level__title");
  title.append(el(doc, "strong", "", `Niveau ${record.level}`), doc.createTextNode(` ${into} / ${span} XP`));
  const xp = bar(doc, "", percent);
  xp.track.setAttribute("role", "progressbar");
  xp.track.setAttribute("aria-label", "Expérience vers le niveau suivant");
  xp.track.setAttribute("aria-valuemin", "0");
  xp.track.setAttribute("aria-valuemax", String(span));
  xp.track.setAttribute("aria-valuenow", String(into));
  level.append(title, xp.track);

  const streak = el(doc, "p", "progress-streak", streakText(record));

  const list = el(doc, "ul", "challenge-list");
  for (const challenge of Array.isArray(record.challenges) ? record.challenges : []) {
    const item = el(doc, "li", challenge.done ? "challenge challenge--done" : "challenge");
    const content = el(doc, "div", "challenge__body");
    content.append(el(doc, "span", "challenge__label", String(challenge.label ?? "")), bar(doc, " challenge__track", challengePercent(challenge)).track);
    item.append(
      el(doc, "span", "challenge__emoji", challenge.done ? "✅" : String(challenge.emoji ?? "")),
      content,
      el(doc, "span", "challenge__count", challengeCount(challenge, record.xp_per_challenge)),
    );
    list.append(item);
  }

  const bonus = el(doc, "p", "progress-bonus", bonusText(record));
  body.replaceChildren(level, streak, list, bonus);
}
