#pragma once
// A list of same-sized pictures, addressed by index.
#include <QPixmap>
#include <QSize>
#include <vector>

class TImageList {
  public:
    TImageList(int width, int height) : size_(width, height) {}
    int Width() const { return size_.width(); }
    int Height() const { return size_.height(); }
    int Count() const { return static_cast<int>(images_.size()); }
    void Add(const QPixmap& image) { images_.push_back(image); }
    // An empty pixmap for an index outside the list.
    QPixmap Image(int index) const {
        return index >= 0 && index < Count() ? images_[index] : QPixmap();
    }

  private:
    QSize size_;
    std::vector<QPixmap> images_;
};
