// What other families may use from the Live family: the page the runs workspace shows as its tab.
export { default as LivePage } from "./LivePage";
