// The main window's list with 100,000 rows: how long filling it takes, how long refreshing every row as the
// listing readies it takes, and how long one paint of the view takes. None of it may grow into seconds.

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/postlift_class.h"
#include "ui/file_list_model.h"

namespace {

constexpr int kRows = 100'000;

template <typename Work>
double Milliseconds(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TEmlFileList items;
    for (int i = 0; i < kRows; ++i) {
        auto item = std::make_unique<TEmlFileItem>(std::to_string(i) + ".eml");
        item->SetItemIndex(i);
        item->SetSize(4000 + i);
        items.push_back(std::move(item));
    }
    postlift::ui::FileListModel model;
    QTableView view;
    view.setModel(&model);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.resize(1000, 600);
    view.show();

    const double fill = Milliseconds([&] { model.Reset(items); });
    const double refresh = Milliseconds([&] {
        for (int i = 0; i < kRows; ++i) {
            items[static_cast<std::size_t>(i)]->SetSubject("件名 " + std::to_string(i));
            items[static_cast<std::size_t>(i)]->SetStandby(true);
            model.RefreshRow(i);
        }
    });
    const double paint = Milliseconds([&] { (void)view.grab(); });
    std::printf("file_list_view_bench: %d rows: fill %.0f ms, every row readied %.0f ms, one paint %.0f ms\n", kRows,
                fill, refresh, paint);
    return 0;
}
