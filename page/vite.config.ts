import { defineConfig } from "vitest/config";

// The build lands wherever the host's asset packer expects it (REVERI_PAGE_OUT),
// as one script, one stylesheet and the document.
export default defineConfig({
  base: "/",
  build: {
    outDir: process.env.REVERI_PAGE_OUT ?? "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    cssCodeSplit: false,
    target: "es2022",
  },
  test: {
    environment: "happy-dom",
    include: ["tests/unit/**/*.test.ts"],
  },
});
