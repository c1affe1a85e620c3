export { applyChangesPerStatement } from "./handler";
export { entityHandlerRegistry, type EntityHandlerRegistry } from "./registry";
