// Small helpers for building the page without a framework.

export function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === "class") node.className = value;
    else if (key === "text") node.textContent = value;
    else if (key.startsWith("on") && typeof value === "function") {
      node.addEventListener(key.slice(2), value);
    } else if (value === true) node.setAttribute(key, "");
    else node.setAttribute(key, String(value));
  }
  for (const child of children.flat()) {
    if (child === undefined || child === null || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

// One place for the loading / empty / error / message line of a section.
// kind: "info", "success", "error", "loading"; empty text clears it.
export function setStatus(node, kind, text, ...extra) {
  node.replaceChildren();
  node.hidden = !text && extra.length === 0;
  node.className = `status status-${kind}`;
  node.setAttribute("role", kind === "error" ? "alert" : "status");
  if (text) node.append(text);
  for (const item of extra) node.append(item);
}

// Runs an action with its button disabled, so a double click sends one request.
export async function withBusy(button, action) {
  if (button.disabled) return undefined;
  button.disabled = true;
  button.setAttribute("aria-busy", "true");
  try {
    return await action();
  } finally {
    button.disabled = false;
    button.removeAttribute("aria-busy");
  }
}

// Splits a message into text and links for every http(s) address in it.
export function linkifiedMessage(message, makeLink) {
  const parts = [];
  const pattern = /https?:\/\/[^\s]+[^\s.,;:!?)]/g;
  let last = 0;
  for (const match of message.matchAll(pattern)) {
    if (match.index > last) parts.push(message.slice(last, match.index));
    parts.push(makeLink(match[0]));
    last = match.index + match[0].length;
  }
  if (last < message.length) parts.push(message.slice(last));
  return parts;
}
