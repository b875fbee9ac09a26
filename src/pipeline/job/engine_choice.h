#pragma once

#include <string>

#include "core/error/result.h"
#include "core/secrets/secret_store.h"
#include "pipeline/engines/specs.h"
#include "pipeline/job/provider_choice.h"
#include "pipeline/job/run_context.h"

// Which keys a run needs and which engines it asks the providers for. An
// engine this build or machine cannot run is refused here, before any
// provider sees it.
namespace tolvarin::pipeline {

// The keys of the engines the run will use, and no other: openai when the
// cloud service will transcribe (`transcribes`) or OpenAI writes,
// openai_writing (else a copy of openai) when OpenAI writes, anthropic when
// Claude writes. With `may_ask`, a key that only a locked keyring holds is
// asked for (the keyring's unlock prompt); without, it fails as "locked".
Result<RunKeys> fetch_keys(const secrets::SecretStore& store, const ProviderChoice& choice, bool transcribes,
                           bool may_ask);

// The transcriber for `language` ("auto" or a code).
Result<TranscriberSpec> choose_transcriber(const ProviderChoice& choice, const RunKeys& keys, std::string language);

Result<TransformerSpec> choose_writer(const ProviderChoice& choice, const RunKeys& keys);

}  // namespace tolvarin::pipeline
