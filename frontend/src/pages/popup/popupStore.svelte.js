import { toAppError } from '../../lib/api/call.js';
import { commands } from '../../lib/api/commands.js';
import { highlightFor, planFor, rowsFor } from './rows.js';

/** The quick-start popup: which project, which kind, and Return to start. */
export class PopupStore {
  /** @type {string[]} */ projects = $state([]);
  query = $state('');
  highlight = $state(0);
  kind = $state('meeting');
  submitting = $state(false);
  loading = $state(false);
  /** @type {string | null} */ error = $state(null);
  #loadSeq = 0;

  rows = $derived(rowsFor(this.projects, this.query));
  plan = $derived(planFor(this.rows, this.highlight, this.kind));

  /** Settings and projects afresh; true when this load was applied. */
  async load() {
    const seq = ++this.#loadSeq;
    this.loading = true;
    try {
      const [settings, projects] = await Promise.all([commands.getSettings(), commands.listProjects()]);
      if (seq !== this.#loadSeq) return false;
      this.projects = Array.isArray(projects) ? projects : [];
      this.query = settings?.lastProject ?? '';
      this.highlight = highlightFor(this.rows, this.query);
      this.kind = settings?.lastType ?? 'meeting';
      this.submitting = false;
      this.error = null;
      return true;
    } catch (thrown) {
      if (seq === this.#loadSeq) this.error = toAppError(thrown).message;
      return false;
    } finally {
      if (seq === this.#loadSeq) this.loading = false;
    }
  }

  type(text) {
    this.query = text;
    this.highlight = highlightFor(this.rows, text);
    this.error = null;
  }

  move(step) {
    this.highlight = Math.min(Math.max(this.highlight + step, 0), Math.max(this.rows.length - 1, 0));
  }

  chooseKind(kind) {
    if (!this.submitting) this.kind = kind;
  }

  /** Starts the recording; true when it was refused (the field takes the focus again). */
  async submit() {
    const plan = this.plan;
    if (!plan || this.submitting || this.loading) return false;
    this.submitting = true;
    this.error = null;
    try {
      // The core creates the project folder when the name is new.
      await commands.quickStart(plan.project, plan.kind);
    } catch (thrown) {
      this.error = toAppError(thrown).message;
    }
    this.submitting = false;
    return this.error !== null;
  }

  cancel() {
    commands.quickCancel().catch(() => {});
  }
}
