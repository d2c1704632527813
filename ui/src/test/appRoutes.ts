// The app's route table for tests that drive whole workspaces through it. The test harness sits
// above the app, as main.tsx does, so screens and their tests take the table from here and no
// module below app/ imports app/.
export { AppRoutes, MODELS_ROUTES } from "../app/routes";
