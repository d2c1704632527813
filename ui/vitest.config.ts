import { defineConfig, mergeConfig } from "vitest/config";
import viteConfig from "./vite.config.ts";

export default defineConfig((env) =>
  mergeConfig(viteConfig(env), {
    test: {
      environment: "jsdom",
      include: ["src/**/*.test.{ts,tsx}"],
      setupFiles: ["src/test/setup.ts"],
      restoreMocks: true,
      // Style sheets stay out of the tests, except one a test reads as text ("?raw") to apply in jsdom.
      css: { include: [/\.css\?raw$/] },
      // jsdom and user-event are slow on a loaded machine (a long test of many steps took over 30 s
      // at a load of 60 on 8 cores); these are waiting budgets, not timings.
      testTimeout: 60_000,
    },
  }),
);
