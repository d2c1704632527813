// What other families may use from the chat family: the launch page the runs workspace shows
// as its tab, loaded when first shown, in a chunk of its own.
import { lazy } from "react";

export const LaunchPage = lazy(() => import("./LaunchPage"));
