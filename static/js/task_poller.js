// Polls the job list about once a second while a job is pending or running,
// and not at all once none is: a refresh() after any change starts it again.

export const ACTIVE_STATUSES = new Set(["pending", "running"]);

export function hasActiveJob(jobs) {
  return Array.isArray(jobs) && jobs.some((job) => ACTIVE_STATUSES.has(job.status));
}

export class TaskPoller {
  constructor({ fetchJobs, onJobs, onError, interval = 1000 }) {
    this.fetchJobs = fetchJobs;
    this.onJobs = onJobs;
    this.onError = onError;
    this.interval = interval;
    this.timer = null;
    this.inFlight = false;
    this.again = false;
  }

  get polling() {
    return this.timer !== null || this.inFlight;
  }

  // Fetches now; a call while a fetch is under way asks for one more after it,
  // so the answer never predates the change that asked for it.
  async refresh() {
    if (this.inFlight) {
      this.again = true;
      return;
    }
    clearTimeout(this.timer);
    this.timer = null;
    this.inFlight = true;
    let active = false;
    let failed = false;
    try {
      const jobs = await this.fetchJobs();
      active = hasActiveJob(jobs);
      this.onJobs(jobs);
    } catch (error) {
      failed = true;
      this.onError(error);
    } finally {
      this.inFlight = false;
    }
    if (this.again) {
      this.again = false;
      this.refresh();
    } else if (active || failed) {
      // After a failure keep trying, more slowly, so the list recovers by itself.
      this.timer = setTimeout(() => this.refresh(), failed ? this.interval * 5 : this.interval);
    }
  }
}
