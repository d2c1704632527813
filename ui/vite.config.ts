import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";
import { authConfigPlugin, resolveAuthServer } from "./vite/auth-config.mjs";
import { buildSettingsDefines } from "./vite/build-settings.mjs";
import { pageCheckPlugin } from "./vite/page-check.mjs";

const page = readFileSync(fileURLToPath(new URL("./index.html", import.meta.url)), "utf8");

export default defineConfig(() => ({
  plugins: [react(), authConfigPlugin(resolveAuthServer(process.env.CORVANE_AUTH_SERVER)), pageCheckPlugin(page)],
  define: buildSettingsDefines(process.env),
  server: { port: 8080, strictPort: true },
  // The reply worker (src/api/replyWorker.ts) is a module worker: one file of its own beside the page's.
  worker: { format: "es" as const },
  build: {
    outDir: "../dist-bundle/ui/dist",
    emptyOutDir: true,
    rolldownOptions: {
      output: {
        codeSplitting: {
          groups: [
            {
              // The UI framework changes far less often than the screens: keep it in one
              // module of its own, preloaded beside the application module.
              name: "vendor",
              test: /[\\/]node_modules[\\/](react|react-dom|scheduler|react-router|cookie|set-cookie-parser|lucide-react)[\\/]/,
            },
          ],
        },
      },
    },
  },
}));
