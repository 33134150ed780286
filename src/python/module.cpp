// The Python module's native part (vorn._vorn): the driver's -t and -dc runs and the codec's
// streaming calls, each with the GIL released while vorn works. Python objects are read
// before and made after; the errors and the classes users see are in vorn/__init__.py.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/methods.hpp"
#include "driver/failures.hpp"
#include "driver/library.hpp"
#include "vorn/codec.hpp"

namespace py = pybind11;
using namespace vorn;

namespace {

// "u", "q", "x", "b", "y" as the option letters give them; None or "" finds each body's own.
codec::method methodof(const std::optional<std::string>& letter) {
  if (!letter || letter->empty()) return codec::method::none;
  const codec::methodnames* n = letter->size() == 1 ? codec::byletter((*letter)[0]) : nullptr;
  if (n == nullptr) throw py::value_error("method must be one of u, q, x, b, y, not " + *letter);
  return n->m;
}

std::string letterof(codec::method m) {
  const codec::methodnames* n = codec::namesof(m);
  return n != nullptr ? std::string(1, n->letter) : std::string();
}

// The bytes of a bytes-like object, read in place while the object is held.
std::string_view bytesof(const py::buffer_info& b) {
  return {static_cast<const char*>(b.ptr), static_cast<size_t>(b.size * b.itemsize)};
}

// Bytes-like input read in place (the object is held for the call), or a path.
struct source {
  driver::libraryinput in;
  std::optional<py::buffer_info> view;
};

void readsource(const py::object& from, source& s) {
  if (py::isinstance<py::str>(from) || py::hasattr(from, "__fspath__")) {
    py::object path = py::module_::import("os").attr("fsdecode")(from);
    s.in.path = path.cast<std::string>();
    return;
  }
  if (!PyObject_CheckBuffer(from.ptr()))
    throw py::type_error("expected bytes, a bytes-like object or a path");
  s.view = py::reinterpret_borrow<py::buffer>(from).request();
  s.in.inmemory = true;
  s.in.text = bytesof(*s.view);
}

py::tuple result(driver::libraryrun& r, py::object files) {
  return py::make_tuple(files, static_cast<int>(r.code), py::bytes(r.messages));
}

// The bytes of a decode held where vorn decoded them; the files' data are views into it.
struct block {
  driver::keptbytes bytes;
};

// A name or message from the run as os.fsdecode makes it: bytes that are not of the
// filesystem's encoding survive as its error handler keeps them.
py::str fsdecoded(const std::string& b) {
  PyObject* s = PyUnicode_DecodeFSDefaultAndSize(b.data(), static_cast<py::ssize_t>(b.size()));
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

// A listed file as the arguments of vorn.Entry, in its order: (name, mode, size, method,
// state, line, parts, why, code).
py::tuple entryfields(const driver::listedfile& f) {
  return py::make_tuple(fsdecoded(f.name), f.mode, f.size, f.method, fsdecoded(f.state), f.line,
                        f.parts, fsdecoded(f.why), static_cast<int>(f.code));
}

// A decoded file as the arguments of vorn.File: (name, mode, method, data, state, line, parts,
// why, code).
py::tuple filefields(const driver::listedfile& f, py::object data) {
  return py::make_tuple(fsdecoded(f.name), f.mode, f.method, std::move(data), fsdecoded(f.state),
                        f.line, f.parts, fsdecoded(f.why), static_cast<int>(f.code));
}

py::tuple listed(const py::object& from, const std::optional<std::string>& letter, bool keepbytes,
                 bool copy) {
  source s;
  readsource(from, s);
  const codec::method m = methodof(letter);
  driver::libraryrun r;
  py::list files;
  if (keepbytes && copy) {
    // Each file's bytes object made as the file ends, with the lock taken back for that
    // moment only: the block vorn decodes into is then used again for the next file.
    const driver::filetaker take = [&](driver::listedfile&& f, std::string_view bytes) {
      py::gil_scoped_acquire locked;
      files.append(filefields(f, py::bytes(bytes.data(), bytes.size())));
    };
    {
      py::gil_scoped_release unlocked;
      r = driver::listinput(s.in, m, take);
    }
    return result(r, files);
  }
  {
    py::gil_scoped_release unlocked;
    r = driver::listinput(s.in, m, keepbytes);
  }
  py::object whole;
  if (keepbytes) {
    auto held = std::make_unique<block>();
    held->bytes = std::move(r.bytes);
    whole = py::memoryview(py::cast(std::move(held)));
  }
  for (size_t i = 0; i < r.files.size(); ++i) {
    if (!keepbytes) {
      files.append(entryfields(r.files[i]));
      continue;
    }
    files.append(
        filefields(r.files[i], whole[py::slice(static_cast<py::ssize_t>(r.at[i]),
                                               static_cast<py::ssize_t>(r.at[i + 1]), 1)]));
  }
  return result(r, files);
}

py::tuple extracted(const py::object& path, const py::object& folder, bool keep,
                    const std::optional<std::string>& letter) {
  py::module_ os = py::module_::import("os");
  const std::string p = os.attr("fsdecode")(path).cast<std::string>();
  const std::string f = os.attr("fsdecode")(folder).cast<std::string>();
  const codec::method m = methodof(letter);
  driver::libraryrun r;
  {
    py::gil_scoped_release unlocked;
    r = driver::extractinput(p, f, keep, m);
  }
  py::list made;
  for (const std::string& name : r.made) made.append(py::bytes(name));
  return result(r, made);
}

py::bytes encoded(const py::buffer& data, const std::string& letter, const std::string& name,
                  unsigned mode) {
  const codec::method m = methodof(letter);
  const py::buffer_info b = data.request();
  const std::string_view bytes = bytesof(b);
  std::string text;
  {
    py::gil_scoped_release unlocked;
    codec::encoder e(m, mode, name, codec::bestisa(), bytes.size());
    e.feed(bytes, text);
    e.finish(text);
  }
  return py::bytes(text);
}

// The codec's streaming decoder over one entry; the status and where it ended as values.
class streamdecoder {
 public:
  explicit streamdecoder(const std::optional<std::string>& letter) : d_(methodof(letter)) {}

  py::bytes feed(const py::buffer& data) {
    const py::buffer_info b = data.request();
    std::string_view text = bytesof(b);
    std::string bytes;
    {
      py::gil_scoped_release unlocked;
      if (st_ == codec::status::more) st_ = d_.feed(text, bytes);
    }
    return py::bytes(bytes);
  }
  py::bytes finish() {
    std::string bytes;
    {
      py::gil_scoped_release unlocked;
      if (st_ == codec::status::more) st_ = d_.finish(bytes);
    }
    return py::bytes(bytes);
  }
  // True once the entry was read whole, its end line included.
  bool done() const { return st_ == codec::status::done; }
  // 0 while the entry is open or once it is whole; else the code `vorn -d` ends with for it.
  int exitcode() const {
    if (st_ == codec::status::more) return 0;
    return static_cast<int>(driver::failurefor(driver::runkind::decode, end()).code);
  }
  py::bytes why() const {
    if (st_ == codec::status::more || st_ == codec::status::done) return py::bytes("");
    return py::bytes(driver::failurefor(driver::runkind::decode, end()).why);
  }
  std::uint64_t line() const { return d_.line(); }
  bool inbody() const { return d_.inbody(); }
  py::object name() const {
    if (!d_.inbody()) return py::none();
    return py::bytes(d_.begin().name);
  }
  py::object mode() const {
    if (!d_.inbody() || d_.begin().mime || d_.begin().which == codec::form::yenc) return py::none();
    return py::int_(d_.begin().mode & 07777u);
  }
  std::string method() const { return letterof(d_.found()); }

 private:
  driver::entryend end() const {
    return {st_, d_.begin().which, d_.begin().mime, d_.badcharacter()};
  }
  codec::decoder d_;
  codec::status st_ = codec::status::more;
};

class streamencoder {
 public:
  streamencoder(const std::string& letter, const std::string& name, unsigned mode,
                std::uint64_t size)
      : e_(methodof(letter), mode, name, codec::bestisa(), size) {}
  py::bytes feed(const py::buffer& data) {
    const py::buffer_info b = data.request();
    const std::string_view bytes = bytesof(b);
    std::string text;
    {
      py::gil_scoped_release unlocked;
      if (!finished_) e_.feed(bytes, text);
    }
    return py::bytes(text);
  }
  py::bytes finish() {
    std::string text;
    {
      py::gil_scoped_release unlocked;
      if (!finished_) e_.finish(text);
      finished_ = true;
    }
    return py::bytes(text);
  }

 private:
  codec::encoder e_;
  bool finished_ = false;
};

}  // namespace

PYBIND11_MODULE(_vorn, m) {
  m.doc() = "vorn's native part: use the vorn package.";
  py::class_<block>(m, "Block", py::buffer_protocol()).def_buffer([](block& b) {
    return py::buffer_info(const_cast<char*>(b.bytes.data()), 1, "B",
                           static_cast<py::ssize_t>(b.bytes.size()), true);
  });
  m.def("listed", &listed, py::arg("source"), py::arg("method"), py::arg("keepbytes"),
        py::arg("copy") = true,
        "The files `vorn -t` lists (and with keepbytes their bytes, as `vorn -dc` decodes "
        "them): (each file as the arguments of vorn.Entry, or with keepbytes of vorn.File, exit "
        "code, messages).");
  m.def("extracted", &extracted, py::arg("path"), py::arg("folder"), py::arg("keep"),
        py::arg("method"),
        "What `vorn -dc` (with keep, `vorn -dcp`) makes in folder: (names made, exit code, "
        "messages).");
  m.def("encoded", &encoded, py::arg("data"), py::arg("method"), py::arg("name"), py::arg("mode"),
        "A whole encoded file of data.");
  m.def("libraryversion", [] { return std::string(codec::libraryversion()); });
  py::class_<streamdecoder>(m, "StreamDecoder")
      .def(py::init<const std::optional<std::string>&>(), py::arg("method"))
      .def("feed", &streamdecoder::feed)
      .def("finish", &streamdecoder::finish)
      .def_property_readonly("done", &streamdecoder::done)
      .def_property_readonly("exitcode", &streamdecoder::exitcode)
      .def_property_readonly("why", &streamdecoder::why)
      .def_property_readonly("line", &streamdecoder::line)
      .def_property_readonly("inbody", &streamdecoder::inbody)
      .def_property_readonly("name", &streamdecoder::name)
      .def_property_readonly("mode", &streamdecoder::mode)
      .def_property_readonly("method", &streamdecoder::method);
  py::class_<streamencoder>(m, "StreamEncoder")
      .def(py::init<const std::string&, const std::string&, unsigned, std::uint64_t>(),
           py::arg("method"), py::arg("name"), py::arg("mode"), py::arg("size"))
      .def("feed", &streamencoder::feed)
      .def("finish", &streamencoder::finish);
}
