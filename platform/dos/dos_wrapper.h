// DosWrapper: DOS services that forward every call to other services. A
// subclass overrides only what it changes (the check's read-only guard
// refuses every change, the tests' FaultyDos injects faults) and sees the
// result of each forwarded call in Forwarded.
#pragma once
#include "platform/dos/dos.h"

namespace platform {

class DosWrapper : public DosServices {
 public:
  explicit DosWrapper(DosServices* target) : target_(target) {}
  DosServices* Target() const { return target_; }

  DosError Create(const std::string& name, uint16_t attributes, DosHandle* handle) override {
    return Forwarded(target_->Create(name, attributes, handle));
  }
  DosError Open(const std::string& name, uint8_t mode, DosHandle* handle) override {
    return Forwarded(target_->Open(name, mode, handle));
  }
  DosError Close(DosHandle handle) override { return Forwarded(target_->Close(handle)); }
  DosError Read(DosHandle handle, void* buffer, uint16_t count, uint16_t* read) override {
    return Forwarded(target_->Read(handle, buffer, count, read));
  }
  DosError Write(DosHandle handle, const void* buffer, uint16_t count,
                 uint16_t* written) override {
    return Forwarded(target_->Write(handle, buffer, count, written));
  }
  DosError Seek(DosHandle handle, int32_t offset, uint8_t origin, uint32_t* position) override {
    return Forwarded(target_->Seek(handle, offset, origin, position));
  }
  DosError Delete(const std::string& name) override { return Forwarded(target_->Delete(name)); }
  DosError GetAttributes(const std::string& name, uint16_t* attributes) override {
    return Forwarded(target_->GetAttributes(name, attributes));
  }
  DosError SetAttributes(const std::string& name, uint16_t attributes) override {
    return Forwarded(target_->SetAttributes(name, attributes));
  }
  DosError Duplicate(DosHandle handle, DosHandle* duplicate) override {
    return Forwarded(target_->Duplicate(handle, duplicate));
  }
  DosError LockRegion(DosHandle handle, uint32_t offset, uint32_t length) override {
    return Forwarded(target_->LockRegion(handle, offset, length));
  }
  DosError UnlockRegion(DosHandle handle, uint32_t offset, uint32_t length) override {
    return Forwarded(target_->UnlockRegion(handle, offset, length));
  }
  DosError CurrentDirectory(std::string* directory) override {
    return Forwarded(target_->CurrentDirectory(directory));
  }
  DosVersion Version() override { return target_->Version(); }
  bool ShareInstalled() override { return target_->ShareInstalled(); }
  DosError MachineName(std::string* name) override {
    return Forwarded(target_->MachineName(name));
  }
  ExtendedError GetExtendedError() override { return target_->GetExtendedError(); }
  void SetCriticalErrorHandler(CriticalErrorHandler handler) override {
    target_->SetCriticalErrorHandler(std::move(handler));
  }

 protected:
  // The result of a forwarded call that returns a DOS error, on its way out.
  virtual DosError Forwarded(DosError error) { return error; }

 private:
  DosServices* target_;
};

}  // namespace platform
