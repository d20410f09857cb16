#include "checking/window/progressview.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include "platform/windows.h"

namespace pelmora::checking {

ProgressView::ProgressView(const RunProgress& progress, QWidget* parent)
    : QWidget(parent), progress_(progress), timer_(new QTimer(this)) {
  setObjectName(QStringLiteral("progressPanel"));
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("progressBar"));
  bar_->setGeometry(0, 0, 184, 16);
  bar_->setTextVisible(false);
  bar_->setRange(0, 1);
  bar_->setValue(0);
  // A line of text takes 18 pixels: one line, four, and two.
  done_ = platform::MakeLabel(this, "progressDone", "", {0, 20, 184, 18});
  counts_ = platform::MakeLabel(this, "progressCounts", "", {0, 40, 184, 74});
  state_ = platform::MakeLabel(this, "progressState", "", {0, 118, 184, 40});
  // The bar by what it is; each line by what it shows (set with its text).
  bar_->setAccessibleName(platform::DisplayText("\xB2\xE9\xD1\xAF\xBD\xF8\xB6\xC8"));  // 查询进度
  timer_->setSingleShot(true);
  timer_->setInterval(kRefreshMilliseconds);
  connect(timer_, &QTimer::timeout, this, &ProgressView::Refresh);
  Refresh();
}

void ProgressView::Changed() {
  if (progress_.state() != RunProgress::State::Running) {
    Refresh();
  } else if (!timer_->isActive()) {
    timer_->start();
  }
}

void ProgressView::Refresh() {
  timer_->stop();
  // The bar counts in rows; an empty run shows as full once it has ended.
  bar_->setRange(0, std::max(progress_.rows(), 1));
  bar_->setValue(progress_.rows() == 0 && progress_.state() != RunProgress::State::NotStarted &&
                         progress_.state() != RunProgress::State::Running
                     ? 1
                     : progress_.done());
  done_->setText(platform::DisplayText(progress_.DoneText()));
  counts_->setText(platform::DisplayText(progress_.CountsText()));
  state_->setText(platform::DisplayText(progress_.StateText()));
  // What a screen reader reads of each line, in a flat review too, is its name: what it shows,
  // the counts' lines joined into one.
  done_->setAccessibleName(done_->text());
  counts_->setAccessibleName(
      counts_->text().replace(QLatin1Char('\n'), platform::DisplayText("\xA3\xAC")));  // ，
  state_->setAccessibleName(state_->text());
  bar_->setAccessibleDescription(done_->text());
  emit Shown();
}

}  // namespace pelmora::checking
