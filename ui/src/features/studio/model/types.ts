export type * from "../../../api/workflowTypes";
