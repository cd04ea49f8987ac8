// Session Auth tab: the active account with its state, adding a session by
// pasting its id or by logging in through the desktop window, disconnecting.
// A session id is never written back onto the page.

import { get, post } from "./api.js";
import { callBridge, hasBridge } from "./bridge.js";
import { setStatus, withBusy } from "./dom.js";
import { noteSettings, settings, settingsEvents } from "./settings.js";

const $ = (id) => document.getElementById(id);
let checkedFor = null;

// People paste the whole cookie ("sessionid=...;") or a line with blanks
// around it; the cookie's value never holds either.
export function cleanSessionId(text) {
  let value = (text || "").trim();
  const cookie = /^sessionid\s*=\s*([^;\s]*)/i.exec(value);
  if (cookie) value = cookie[1];
  return value.replace(/;+$/, "").trim();
}

async function checkActive() {
  const status = $("session-active");
  const username = settings().active_username;
  checkedFor = username;
  $("disconnect").hidden = username === "";
  $("check-session").hidden = username === "";
  if (username === "") {
    setStatus(status, "info", "No account is connected. Downloads run anonymously, which works for public profiles and hashtags.");
    return;
  }
  setStatus(status, "loading", `Checking the session of ${username}…`);
  try {
    const answer = await get(`/api/session-status/${encodeURIComponent(username)}`);
    if (checkedFor !== username) return;
    if (answer.authenticated) {
      setStatus(status, "success", `Connected as ${answer.username}. Downloads can use this session.`);
    } else {
      setStatus(status, "warning", `${username}: ${answer.message || "Not connected."}`);
    }
  } catch (error) {
    if (checkedFor === username) setStatus(status, "error", error.message);
  }
}

async function authenticate(sessionid) {
  const status = $("auth-status");
  const username = $("auth-username").value.trim();
  setStatus(status, "loading", "Checking the session with Instagram…");
  try {
    const answer = await post("/api/auth", { username: username || null, sessionid });
    $("auth-sessionid").value = "";
    setStatus(status, "success", `Connected as ${answer.username}. The session is saved on this computer.`);
    noteSettings({ active_username: answer.username });
  } catch (error) {
    setStatus(status, "error", error.message);
  }
}

async function submitPasted() {
  const sessionid = cleanSessionId($("auth-sessionid").value);
  if (sessionid === "") {
    setStatus($("auth-status"), "error", "Paste the session id first.");
    $("auth-sessionid").focus();
    return;
  }
  await authenticate(sessionid);
}

async function loginInWindow() {
  const status = $("auth-status");
  setStatus(status, "loading", "Log in to Instagram in the window that opened. Fotowell waits up to five minutes.");
  const answer = await callBridge("login_instagram");
  if (answer.ok === false) {
    setStatus(status, "error", answer.error || "The login window could not be opened.");
    return;
  }
  const sessionid = typeof answer.sessionid === "string" ? answer.sessionid : "";
  if (sessionid === "") {
    setStatus(status, "info", "No session was found: the login window closed before the login was complete.");
    return;
  }
  await authenticate(sessionid);
}

async function disconnect() {
  const username = settings().active_username;
  const status = $("session-active");
  try {
    const answer = await post("/api/disconnect", { username });
    noteSettings({ active_username: "" });
    await checkActive();
    if (answer.message) setStatus($("auth-status"), "info", answer.message);
  } catch (error) {
    setStatus(status, "error", error.message);
  }
}

export function initSessionTab() {
  $("auth-form").addEventListener("submit", (event) => {
    event.preventDefault();
    withBusy($("save-session"), submitPasted);
  });
  $("login-window").addEventListener("click", (e) => {
    if (hasBridge()) withBusy(e.currentTarget, loginInWindow);
  });
  $("disconnect").addEventListener("click", (e) => withBusy(e.currentTarget, disconnect));
  $("check-session").addEventListener("click", (e) => withBusy(e.currentTarget, checkActive));
  // The check asks Instagram, so it runs only while this tab is on screen.
  settingsEvents.addEventListener("change", (event) => {
    if (!("active_username" in event.detail) || settings().active_username === checkedFor) return;
    if ($("panel-session").hidden) checkedFor = null;
    else checkActive();
  });
}

export function showSessionTab() {
  if (checkedFor === null || settings().active_username !== checkedFor) checkActive();
}
