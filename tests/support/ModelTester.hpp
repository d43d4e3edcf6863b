#pragma once
// QAbstractItemModelTester under GoogleTest. Attach it before the model receives data; for its
// scope every complaint of the tester fails the running test (the tester runs in Warning mode,
// so one test reports every broken rule rather than aborting the process at the first).
//
//   lumora::test::ModelTester tester(&model);
//   model.reload(...);   // inserts, removes and resets are checked as they happen
//
// Main thread only; testers may nest.
#include <QAbstractItemModelTester>

#include <memory>

namespace lumora::test {

class ModelTester {
  public:
    explicit ModelTester(QAbstractItemModel *model);
    ~ModelTester();
    ModelTester(const ModelTester &) = delete;
    ModelTester &operator=(const ModelTester &) = delete;

  private:
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

} // namespace lumora::test
