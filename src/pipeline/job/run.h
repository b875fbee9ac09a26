#pragma once

#include "core/error/result.h"
#include "pipeline/job/pipeline_job.h"
#include "pipeline/job/run_context.h"

namespace tolvarin::pipeline {

// Turns the job's recording folder into transcript.md (made, or reused when
// there is one and no language override) and summary.md or prompt.md,
// recording every stage in pipeline.json and reporting it through the
// context's sink. A failure is recorded as the failed stage, reported and
// logged with the run's keys hidden, and returned as it was raised. Runs on
// the job's thread; takes no lock.
Result<void> run(const PipelineJob& job, const RunContext& ctx);

// The failure path of a run on its own, for a run that could not end by
// itself (its thread caught an exception): records `error` as the failed
// stage, reports and logs it with the context's known secrets hidden, and
// hands it back.
Result<void> record_failure(const PipelineJob& job, const RunContext& ctx, AppError error);

}  // namespace tolvarin::pipeline
