// Event targets read as DOM nodes. The assistant can be popped out into a window of its own,
// another realm, whose nodes fail `instanceof` against this window's classes; a node is known
// by its nodeType instead.

export function isNode(target: EventTarget | null): target is Node {
  return target !== null && "nodeType" in target && typeof target.nodeType === "number";
}

export function isElement(target: EventTarget | null): target is Element {
  return isNode(target) && target.nodeType === Node.ELEMENT_NODE;
}
