// The local service's JSON API. Every failure becomes an ApiError whose
// message is the text the service put in {"detail": ...}, so callers can show
// it as it is: the service words its errors for users.

export class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.name = "ApiError";
    this.status = status;
  }
}

const UNREACHABLE = "Could not reach the Fotowell service. Is the program still running?";

function detailText(detail, status) {
  if (typeof detail === "string" && detail.trim() !== "") return detail;
  if (detail && typeof detail === "object") return JSON.stringify(detail);
  return `The service answered with status ${status}.`;
}

export async function request(method, path, body) {
  const init = { method, headers: { Accept: "application/json" } };
  if (body !== undefined) {
    init.headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, init);
  } catch {
    throw new ApiError(0, UNREACHABLE);
  }
  let data = null;
  const text = await response.text();
  if (text !== "") {
    try {
      data = JSON.parse(text);
    } catch {
      if (!response.ok) throw new ApiError(response.status, detailText(null, response.status));
      throw new ApiError(response.status, "The service sent an answer that is not JSON.");
    }
  }
  if (!response.ok) {
    throw new ApiError(response.status, detailText(data && data.detail, response.status));
  }
  return data;
}

export const get = (path) => request("GET", path);
export const post = (path, body) => request("POST", path, body === undefined ? {} : body);
export const del = (path) => request("DELETE", path);

export function fileUrl(relativePath) {
  return `/api/download-file?path=${encodeURIComponent(relativePath)}`;
}
