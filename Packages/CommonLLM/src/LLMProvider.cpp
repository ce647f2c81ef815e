#include <CommonLLM/LLMProvider.h>

namespace CommonLLM {

QCoro::Task<bool> LLMProvider::isAvailable() {
    co_return true;
}

void LLMProvider::configure(const QUrl&, const std::optional<QString>&) {}

ChunkStream LLMProvider::failedStream(std::exception_ptr error) {
    auto stream = std::make_unique<CommonKit::AsyncChannel<StreamChunk>>();
    stream->finish(std::move(error));
    return stream;
}

} // namespace CommonLLM
