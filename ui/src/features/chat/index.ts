// What other families may use from the chat family: the launch page the runs workspace shows as its tab.
export { default as LaunchPage } from "./LaunchPage";
