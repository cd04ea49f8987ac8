// Polls the job list about once a second while a job is pending or running,
// and not at all once none is: a refresh() after any change starts it again.

export const ACTIVE_STATUSES = new Set(["pending", "running"]);

export function hasActiveJob(jobs) {
  return Array.isArray(jobs) && jobs.some((job) => ACTIVE_STATUSES.has(job.status) || job.resume_queued === true);
}

// Log sizes by job id, to tell whether a log grew between two fetches.
function logLengths(jobs) {
  return new Map((Array.isArray(jobs) ? jobs : []).map((job) => [job.job_id, job.log_size]));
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
    this.lengths = new Map();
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
      // A cancelled run writes its last lines (where its resume file went)
      // after its status changed: follow a log for as long as it grows.
      const lengths = logLengths(jobs);
      const grew = [...lengths].some(([id, length]) => this.lengths.has(id) && this.lengths.get(id) !== length);
      this.lengths = lengths;
      active = hasActiveJob(jobs) || grew;
      await this.onJobs(jobs);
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
