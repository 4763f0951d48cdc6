#pragma once

#include <string>

namespace hushgate {

// An image loaded once by name from the application's resources. Images are
// compared by identity: the same name always gives the same object.
class Image {
 public:
  Image(std::string name, std::string resourcePath) : name_(std::move(name)), resourcePath_(std::move(resourcePath)) {}
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  const std::string& name() const { return name_; }
  // Where the backend finds the picture; empty when the resource is missing.
  const std::string& resourcePath() const { return resourcePath_; }
  // A template image is drawn in the colour of its surroundings (panel or menu).
  bool isTemplate() const { return template_; }
  void setTemplate(bool value) { template_ = value; }

 private:
  std::string name_;
  std::string resourcePath_;
  bool template_ = false;
};

}  // namespace hushgate
