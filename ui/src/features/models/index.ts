// What other families may use from the Models family.
export { ModelAssignmentsEditor, type ModelAssignmentsEditorProps } from "./catalog/ModelAssignmentsEditor";
export { CATALOG_CHANGED_EVENT, signalCatalogChanged } from "../../api/modelCatalog";
export { eligibleModels, modelName, providerLabel, roleLabel } from "./catalog/catalogRules";
export { ROLES as MODEL_ROLES } from "./catalog/catalogRules";
