#include "app/ui_bridge.h"

#include <QThread>
#include <QTimer>

namespace korvelin {

UiBridge::UiBridge(QObject* target) : target_(target) {}

bool UiBridge::OnUiThread() const {
  std::lock_guard lock(mutex_);
  return !closed_ && target_ && target_->thread() == QThread::currentThread();
}

bool UiBridge::Run(std::function<void()> work) {
  if (OnUiThread()) {
    if (IsClosed()) return false;
    RunBatches(*batches_);
    work();
    return true;
  }
  return Post(std::move(work));
}

bool UiBridge::Post(std::function<void()> work) {
  return PostNow([batches = batches_, work = std::move(work)] {
    RunBatches(*batches);
    work();
  });
}

bool UiBridge::PostNow(std::function<void()> work) {
  // The lock is held while posting, so Close() (taken before the target is destroyed)
  // cannot complete between the check and the post.
  std::lock_guard lock(mutex_);
  if (closed_ || !target_) return false;
  return QMetaObject::invokeMethod(target_.data(), std::move(work), Qt::QueuedConnection);
}

bool UiBridge::PostBatch(std::function<void()> work) {
  bool first = false;
  {
    std::lock_guard lock(batches_->mutex);
    first = batches_->pending.empty();
    batches_->pending.push_back(std::move(work));
  }
  if (!first) return true;  // a run of the batches is already on its way
  // The timer belongs to the target, so a run still waiting when the target goes is dropped.
  QPointer<QObject> target;
  {
    std::lock_guard lock(mutex_);
    target = target_;
  }
  const bool posted = PostNow([target, batches = batches_] {
    if (target) QTimer::singleShot(kBatchDelay, target.data(), [batches] { RunBatches(*batches); });
  });
  if (!posted) {
    std::lock_guard lock(batches_->mutex);
    batches_->pending.clear();
  }
  return posted;
}

void UiBridge::RunBatches(Batches& batches) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(batches.mutex);
    due.swap(batches.pending);
  }
  for (std::function<void()>& work : due) work();
}

void UiBridge::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  // Nothing runs on the UI thread any more; what the batches hold goes now.
  std::lock_guard lock(batches_->mutex);
  batches_->pending.clear();
}

bool UiBridge::IsClosed() const {
  std::lock_guard lock(mutex_);
  return closed_ || !target_;
}

}  // namespace korvelin
