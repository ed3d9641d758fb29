import { defineConfig } from "vite";

// Pages are served from the program's own scheme; the dev server port is the
// one the application configuration names.
export default defineConfig({
  base: "/",
  server: { port: 1425, strictPort: true },
  build: { outDir: "dist", emptyOutDir: true, assetsInlineLimit: 0 },
});
