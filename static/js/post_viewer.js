// The library's viewer: one post large, its slides and the posts around it
// by arrow keys, buttons or swipe, its whole caption and location. A video's
// data is asked for only once its slide is shown here.

import { fileUrl, post as postJson } from "./api.js";
import { externalLink } from "./bridge.js";
import { el } from "./dom.js";

const $ = (id) => document.getElementById(id);
const SWIPE_PIXELS = 40;

async function fileText(path) {
  const response = await fetch(fileUrl(path));
  if (!response.ok) throw new Error(`status ${response.status}`);
  return response.text();
}

// A location file: the place's name, then its map link when it has one.
export function parseLocation(text) {
  const [name = "", link = ""] = text.split("\n").map((line) => line.trim());
  return { name, link: /^https?:\/\//.test(link) ? link : "" };
}

export class PostViewer {
  constructor({ posts, folderPath, onError }) {
    this.posts = posts;
    this.folderPath = folderPath;
    this.onError = onError;
    this.dialog = $("post-viewer");
    this.index = 0;
    this.slide = 0;
    $("viewer-close").addEventListener("click", () => this.dialog.close());
    $("viewer-prev").addEventListener("click", () => this.step(-1));
    $("viewer-next").addEventListener("click", () => this.step(1));
    $("viewer-folder").addEventListener("click", () => this.showInFolder());
    this.dialog.addEventListener("keydown", (event) => {
      if (event.key === "ArrowRight") this.step(1);
      else if (event.key === "ArrowLeft") this.step(-1);
      else return;
      event.preventDefault();
    });
    this.dialog.addEventListener("close", () => $("viewer-media").replaceChildren());
    let startX = null;
    const media = $("viewer-media");
    media.addEventListener("pointerdown", (event) => { startX = event.clientX; });
    media.addEventListener("pointerup", (event) => {
      if (startX === null) return;
      const dx = event.clientX - startX;
      startX = null;
      if (Math.abs(dx) >= SWIPE_PIXELS) this.step(dx < 0 ? 1 : -1);
    });
  }

  get current() {
    return this.posts()[this.index];
  }

  open(index) {
    this.index = index;
    this.slide = 0;
    if (!this.dialog.open) this.dialog.showModal();
    this.render();
  }

  // Through the slides of a carousel, then on to the next or previous post.
  step(direction) {
    const posts = this.posts();
    const slides = Math.max(1, this.current.slides.length);
    if (this.slide + direction >= 0 && this.slide + direction < slides) {
      this.slide += direction;
    } else if (this.index + direction >= 0 && this.index + direction < posts.length) {
      this.index += direction;
      this.slide = direction > 0 ? 0 : Math.max(0, this.current.slides.length - 1);
    } else return;
    this.render();
  }

  render() {
    const item = this.current;
    const posts = this.posts();
    const slides = item.slides.length;
    const slide = item.slides[this.slide];
    $("viewer-date").textContent = new Date(item.date * 1000).toLocaleString();
    $("viewer-position").textContent = slides > 1 ? `Slide ${this.slide + 1} of ${slides}` : "";
    $("viewer-prev").disabled = this.index === 0 && this.slide === 0;
    $("viewer-next").disabled = this.index === posts.length - 1 && this.slide >= slides - 1;
    let media = el("p", { class: "hint", text: "This post has no picture or video." });
    if (slide && slide.video) {
      media = el("video", { src: fileUrl(slide.video), controls: true, preload: "metadata", "aria-label": "Video" });
      if (slide.picture) media.poster = fileUrl(slide.picture);
    } else if (slide && slide.picture) {
      media = el("img", { src: fileUrl(slide.picture), alt: item.caption || "Picture" });
    }
    $("viewer-media").replaceChildren(media);
    this.showText(item);
  }

  async showText(item) {
    const caption = $("viewer-caption");
    const location = $("viewer-location");
    caption.textContent = item.caption;
    location.hidden = true;
    location.replaceChildren();
    try {
      const [text, place] = await Promise.all([
        item.caption_path ? fileText(item.caption_path) : "",
        item.location_path ? fileText(item.location_path) : null,
      ]);
      if (this.current !== item) return;
      caption.textContent = text.trim();
      if (place !== null) {
        const { name, link } = parseLocation(place);
        location.append("Location: ", link ? externalLink(link, name || link) : name);
        location.hidden = false;
      }
    } catch (error) {
      if (this.current === item) this.onError(`Could not read the post's caption: ${error.message}`);
    }
  }

  async showInFolder() {
    try {
      await postJson("/api/open-folder", { folder: this.folderPath() });
    } catch (error) {
      this.onError(error.message);
    }
  }
}
