// Floating hearts (and the emojis of a celebration) rising from a point.
export const HEART_LIFE_MS = 1300;

export function spawnHeart(x: number, y: number, emoji?: string, random: () => number = Math.random, doc: Document = document): HTMLElement {
  const heart = doc.createElement("span");
  heart.className = "pet-heart";
  heart.setAttribute("aria-hidden", "true");
  heart.textContent = emoji ?? (random() < 0.25 ? "💕" : "❤️");
  heart.style.left = `${x + (random() * 24 - 12)}px`;
  heart.style.top = `${y}px`;
  heart.style.setProperty("--drift", `${random() * 40 - 20}px`);
  doc.body.append(heart);
  setTimeout(() => heart.remove(), HEART_LIFE_MS);
  return heart;
}
