// Reads the target box the way the service does, for the preview under the
// box only: the service classifies again and its answer decides.

export const SERVICE_DOMAIN = "instagram.com";
const POST_MARKERS = new Set(["p", "reel", "reels", "tv", "stories", "s"]);
const UNSUPPORTED = Object.freeze({ kind: "unsupported", value: "" });

const firstWord = (text) => text.trim().split(/\s+/)[0] || "";

function parseAddress(text) {
  try {
    const url = new URL(text.includes("//") ? text : `https://${text}`);
    const parts = url.pathname.split("/").filter((part) => part !== "");
    const query = new Map();
    for (const [name, value] of url.searchParams) {
      if (value === "") continue;
      if (!query.has(name)) query.set(name, []);
      query.get(name).push(value);
    }
    return { parts, query };
  } catch {
    return { parts: [], query: new Map() };
  }
}

function classifyAddress(text) {
  const { parts, query } = parseAddress(text);
  const lower = parts.map((part) => part.toLowerCase());
  if (lower.some((part) => POST_MARKERS.has(part))) return UNSUPPORTED;

  const values = query.get("q") || query.get("query") || [];
  if (values.length > 0) {
    const tag = firstWord(values[0].trim().replace(/^#+/, ""));
    return tag !== "" ? { kind: "hashtag", value: tag } : UNSUPPORTED;
  }
  const tags = lower.indexOf("tags");
  if (lower.includes("explore") && tags >= 0) {
    return tags + 1 < parts.length ? { kind: "hashtag", value: parts[tags + 1] } : UNSUPPORTED;
  }
  if (lower.includes("explore")) return UNSUPPORTED;
  if (parts.length > 0) return { kind: "profile", value: parts[0].replace(/^@+/, "") };
  return UNSUPPORTED;
}

export function classifyTarget(input) {
  const text = (input ?? "").trim();
  if (text === "") return UNSUPPORTED;
  const lower = text.toLowerCase();
  if (lower.startsWith("http://") || lower.startsWith("https://") || lower.includes(SERVICE_DOMAIN)) {
    return classifyAddress(text);
  }
  if (text.startsWith("#")) {
    const tag = text.length > 1 ? firstWord(text.slice(1)) : "";
    return tag !== "" ? { kind: "hashtag", value: tag } : UNSUPPORTED;
  }
  return { kind: "profile", value: text.replace(/^@+/, "").split("?")[0].split("/")[0] };
}

// What the preview line under the target box says.
export function describeTarget(input) {
  if ((input ?? "").trim() === "") {
    return { kind: "empty", text: "Type a user name, @name, #tag, or paste a profile or tag address." };
  }
  const { kind, value } = classifyTarget(input);
  if (kind === "hashtag") return { kind, text: `Hashtag #${value}: its recent posts` };
  if (kind === "profile" && value !== "") return { kind, text: `Profile ${value}: all of its posts` };
  if (kind === "profile") return { kind: "unsupported", text: "This has no user name in it." };
  return {
    kind,
    text: "Not a profile or hashtag. Single posts, reels, stories and highlights are not downloaded here.",
  };
}
