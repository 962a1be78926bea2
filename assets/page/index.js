// Entry of worker_runner.js: runs once per document the worker injects it into.
import { installRunner } from './install.js';

installRunner(window);
