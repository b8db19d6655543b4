#pragma once
// The banner shown while the exit backup runs.
#include <QWidget>

namespace nubrix {

class BackupBanner : public QWidget {
    Q_OBJECT
public:
    explicit BackupBanner(QWidget* parent = nullptr);
};

} // namespace nubrix
