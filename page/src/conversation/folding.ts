// The folding every text check of the page reads (and the server's, in the
// same steps): French lower case, no accents, a–z 0–9 and hyphens between
// single spaces. « J’ai TRÈS peur ! » becomes « j ai tres peur ».
export function normalizeText(text: string): string {
  return text
    .toLocaleLowerCase("fr")
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[’']/g, " ")
    .replace(/[^a-z0-9\s-]/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}
