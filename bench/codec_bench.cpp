// In-memory throughput of encode and decode for each method and full-line path: through the
// streaming encoder and decoder as a program drives them, through the one-shot calls, and of
// the kernels alone, with memcpy of the same size as the yardstick. Bytes per second count the
// binary side (the input of encode, the output of decode), so the figures compare directly
// with memcpy and with each other.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "codec/crc32.hpp"
#include "codec/kernels.hpp"
#include "codec/yenc.hpp"
#include "vorn/codec.hpp"

namespace {

using vorn::codec::method;
using vorn::codec::status;

constexpr size_t size = 16 << 20;
// What a program reading a file hands the codec at a time, and the buffer it writes from.
constexpr size_t slicesize = 256 << 10;
constexpr size_t buffersize = 1 << 20;
// The begin line of the streamed entries.
constexpr unsigned benchmode = 0644;
constexpr std::string_view benchname = "bench";

const std::string& randomdata() {
  static const std::string data = [] {
    std::string s(size, '\0');
    unsigned long long x = 88172645463325252ull;
    for (char& c : s) x ^= x << 13, x ^= x >> 7, x ^= x << 17, c = static_cast<char>(x);
    return s;
  }();
  return data;
}

void bm_memcpy(benchmark::State& state) {
  const std::string& src = randomdata();
  std::string dst(src.size(), '\0');
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// The instruction set in range(1) (or the one given); one the processor lacks is reported as
// skipped.
bool chooseisa(benchmark::State& state, vorn::codec::isa& set, size_t arg = 1) {
  set = static_cast<vorn::codec::isa>(state.range(arg));
  if (vorn::codec::supports(set)) {
    state.SetLabel(vorn::codec::isaname(set));
    return true;
  }
  state.SkipWithError("this processor lacks the instruction set");
  return false;
}

bool roomshort(const vorn::codec::outbuffer& out, size_t minroom) {
  return out.size - out.pos < minroom;
}

// Where a program would write the buffer out and start it over. The text is dropped, but the
// clobber keeps the compiler from dropping the work that made it.
void flush(vorn::codec::outbuffer& out, size_t& total) {
  benchmark::ClobberMemory();
  total += out.pos;
  out.pos = 0;
}

// One entry of `bytes` through the streaming encoder, fed in slices into `buffer`. Returns
// false when a call breaks its contract (stops short with room left), which would otherwise
// loop forever; `total` is the text written.
bool streamencode(method m, vorn::codec::isa set, std::string_view bytes, std::vector<char>& buffer,
                  size_t& total) {
  constexpr size_t minroom = vorn::codec::encoder::minroom;
  vorn::codec::encoder enc(m, benchmode, benchname, set);
  vorn::codec::outbuffer out{buffer.data(), buffer.size(), 0};
  total = 0;
  for (size_t at = 0; at < bytes.size(); at += slicesize) {
    vorn::codec::inbuffer in{bytes.data() + at, std::min(slicesize, bytes.size() - at), 0};
    for (;;) {
      enc.encode(in, out);
      if (roomshort(out, minroom))
        flush(out, total);
      else if (in.pos < in.size)
        return false;
      if (in.pos == in.size) break;
    }
  }
  for (;;) {
    const bool finished = enc.finish(out);
    if (finished) break;
    if (!roomshort(out, minroom)) return false;
    flush(out, total);
  }
  flush(out, total);
  return true;
}

// The same for the decoder over the text of a whole file; true when the entry came out done.
bool streamdecode(method m, vorn::codec::isa set, std::string_view text, std::vector<char>& buffer,
                  size_t& total) {
  constexpr size_t minroom = vorn::codec::decoder::minroom;
  vorn::codec::decoder dec(m, set);
  vorn::codec::outbuffer out{buffer.data(), buffer.size(), 0};
  total = 0;
  status code = status::more;
  for (size_t at = 0; code == status::more && at < text.size(); at += slicesize) {
    vorn::codec::inbuffer in{text.data() + at, std::min(slicesize, text.size() - at), 0};
    for (;;) {
      code = dec.decode(in, out);
      if (roomshort(out, minroom))
        flush(out, total);
      else if (code == status::more && in.pos < in.size)
        return false;
      if (code != status::more || in.pos == in.size) break;
    }
  }
  while (code == status::more) {
    code = dec.finish(out);
    if (code != status::more) break;
    if (!roomshort(out, minroom)) return false;
    flush(out, total);
  }
  flush(out, total);
  return code == status::done;
}

// The benchmark's loop over a mail holding the random data: each pass must give its bytes back.
void decodeeach(benchmark::State& state, vorn::codec::isa set, std::string_view text) {
  std::vector<char> buffer(buffersize);
  for (auto _ : state) {
    size_t total = 0;
    if (!streamdecode(method::none, set, text, buffer, total) || total != size) {
      state.SkipWithError("the decoder did not give the bytes back");
      break;
    }
  }
}

void bm_encode(benchmark::State& state) {
  const auto m = static_cast<method>(state.range(0));
  vorn::codec::isa set;
  if (!chooseisa(state, set)) return;
  const auto expected = vorn::codec::encoder::encodedsize(
      m, size, vorn::codec::formatbeginline(benchmode, benchname, m).size());
  std::vector<char> buffer(buffersize);
  for (auto _ : state) {
    size_t total = 0;
    // yEnc's length is not known ahead (expected is 0).
    if (!streamencode(m, set, randomdata(), buffer, total) ||
        (expected != 0 && total != expected)) {
      state.SkipWithError("the encoder wrote other text than expected");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// A whole file from encodefile, read as a program reads one: the begin-line search and the
// end line are part of the cost.
void bm_decode(benchmark::State& state) {
  const auto m = static_cast<method>(state.range(0));
  vorn::codec::isa set;
  if (!chooseisa(state, set)) return;
  const std::string text = vorn::codec::encodefile(randomdata(), benchmode, benchname, m);
  std::vector<char> buffer(buffersize);
  for (auto _ : state) {
    size_t total = 0;
    if (!streamdecode(m, set, text, buffer, total) || total != size) {
      state.SkipWithError("the decoder did not give the bytes back");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// The same bytes as the base64 attachment of a MIME mail (range(0): 1 with CRLF line ends),
// to set beside bm_decode of the base64 form: the part's lines go the same way.
void bm_decodemime(benchmark::State& state) {
  vorn::codec::isa set;
  if (!chooseisa(state, set)) return;
  std::string text =
      "From: a@example.org\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n"
      "\n--b\nContent-Type: application/octet-stream; name=\"data.bin\"\n"
      "Content-Transfer-Encoding: base64\n\n" +
      vorn::codec::encodebody(randomdata(), method::base64) + "--b--\n";
  if (state.range(0) == 1) {
    std::string dos;
    dos.reserve(text.size() + text.size() / 70);
    for (char c : text) {
      if (c == '\n') dos += '\r';
      dos += c;
    }
    text = std::move(dos);
  }
  decodeeach(state, set, text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// The one-shot calls over range(1) bytes with the best instruction set. The 12-byte case is
// the per-call overhead a caller decoding many short bodies pays; decodebody must stay well
// under 1.5 us there.
void bm_encodebody(benchmark::State& state) {
  const auto m = static_cast<method>(state.range(0));
  const auto n = static_cast<size_t>(state.range(1));
  const vorn::codec::isa set = vorn::codec::bestisa();
  state.SetLabel(vorn::codec::isaname(set));
  const std::string_view bytes(randomdata().data(), n);
  for (auto _ : state) {
    std::string text = vorn::codec::encodebody(bytes, m, set);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void bm_decodebody(benchmark::State& state) {
  const auto m = static_cast<method>(state.range(0));
  const auto n = static_cast<size_t>(state.range(1));
  const vorn::codec::isa set = vorn::codec::bestisa();
  state.SetLabel(vorn::codec::isaname(set));
  const std::string_view original(randomdata().data(), n);
  // The end line too: a base64 body ends only with it.
  const std::string text =
      vorn::codec::encodebody(original, m, set) + std::string(vorn::codec::endlinefor(m));
  std::string bytes;
  if (vorn::codec::decodebody(text, m, bytes, set).code != status::done || bytes != original) {
    state.SkipWithError("decodebody did not give the bytes back");
    return;
  }
  for (auto _ : state) {
    // Cleared, not new: a caller decoding body after body keeps its string.
    bytes.clear();
    vorn::codec::result r = vorn::codec::decodebody(text, m, bytes, set);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// The full-line kernels alone, without the streams around them, over range(2) KiB of binary
// data for every method (base64 through its own kernels), so the methods read side by side in
// one run: 64 and 128 KiB stay in the core's L2 cache with their output, as the tool's steps
// do; 16384 comes from memory.
struct kernelshape {
  size_t bytes, length;  // of one full line: binary, and characters with the newline
};

kernelshape kernelline(method m) {
  if (m == method::base64) return {vorn::codec::base64linebytes, vorn::codec::base64linelength};
  return {vorn::codec::linebytes, vorn::codec::fulllinelength};
}

void bm_encodekernel(benchmark::State& state) {
  const auto m = static_cast<method>(state.range(0));
  vorn::codec::isa set;
  if (!chooseisa(state, set)) return;
  const kernelshape shape = kernelline(m);
  const size_t lines = static_cast<size_t>(state.range(2)) * 1024 / shape.bytes;
  std::string src(randomdata(), 0, lines * shape.bytes);
  src.resize(src.size() + vorn::codec::kernelreadslack);
  std::string dst(lines * shape.length + vorn::codec::kernelwriteslack, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(src.data());
  const auto& k = vorn::codec::kernelsfor(set);
  for (auto _ : state) {
    if (m == method::base64)
      k.encodebase64lines(in, lines, dst.data());
    else
      k.encodelines(in, lines, dst.data(), m);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(static_cast<size_t>(state.iterations()) * lines * shape.bytes));
}

void bm_decodekernel(benchmark::State& state) {
  const auto m = static_cast<method>(state.range(0));
  vorn::codec::isa set;
  if (!chooseisa(state, set)) return;
  const kernelshape shape = kernelline(m);
  const size_t lines = static_cast<size_t>(state.range(2)) * 1024 / shape.bytes;
  std::string body =
      vorn::codec::encodebody(std::string_view(randomdata()).substr(0, lines * shape.bytes), m);
  body.resize(lines * shape.length + vorn::codec::kernelreadslack);
  std::string dst(lines * shape.bytes + vorn::codec::kernelwriteslack, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(body.data());
  const auto& k = vorn::codec::kernelsfor(set);
  for (auto _ : state) {
    const size_t done = m == method::base64 ? k.decodebase64lines(in, lines, dst.data())
                                            : k.decodelines(in, lines, dst.data(), m);
    if (done != lines) {
      state.SkipWithError("a line did not take the fast path");
      break;
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(static_cast<size_t>(state.iterations()) * lines * shape.bytes));
}

// yEnc and its CRC-32 over 1 MiB of random bytes, set beside memcpy of the same 1 MiB and the
// full-line kernels: the CRC by each path (range(0): 0 tables, 1 pclmul, 2 vpclmul, 3
// avx512), the body encoder in one slice, and the data-line decoder line by line over that
// text.
constexpr size_t yencsize = 1 << 20;

void bm_memcpy1mib(benchmark::State& state) {
  const std::string_view src(randomdata().data(), yencsize);
  std::string dst(yencsize, '\0');
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), yencsize);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(static_cast<size_t>(state.iterations()) * yencsize));
}

void bm_crc32(benchmark::State& state) {
  const auto path = static_cast<vorn::codec::crc32path>(state.range(0));
  if (!vorn::codec::crc32supports(path)) {
    state.SkipWithError("this processor lacks the instruction");
    return;
  }
  state.SetLabel(vorn::codec::crc32pathname(path));
  const char* data = randomdata().data();
  for (auto _ : state) {
    std::uint32_t crc = vorn::codec::crc32update(path, 0, data, yencsize);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(static_cast<size_t>(state.iterations()) * yencsize));
}

const auto* yencbytes() {
  return reinterpret_cast<const unsigned char*>(randomdata().data());
}

void bm_yencencode(benchmark::State& state) {
  vorn::codec::isa set;
  if (!chooseisa(state, set, 0)) return;
  std::string text(vorn::codec::yencencodebound(yencsize, vorn::codec::yencdefaultline), '\0');
  for (auto _ : state) {
    vorn::codec::yencencoder enc;
    const size_t n = vorn::codec::yencencode(enc, yencbytes(), yencsize, text.data(), true, set);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(static_cast<size_t>(state.iterations()) * yencsize));
}

void bm_yencdecode(benchmark::State& state) {
  vorn::codec::isa set;
  if (!chooseisa(state, set, 0)) return;
  std::string text(vorn::codec::yencencodebound(yencsize, vorn::codec::yencdefaultline), '\0');
  vorn::codec::yencencoder enc;
  text.resize(vorn::codec::yencencode(enc, yencbytes(), yencsize, text.data(), true));
  std::vector<std::string_view> lines;
  for (std::string_view rest = text; !rest.empty();) {
    const size_t nl = rest.find('\n');
    lines.push_back(rest.substr(0, nl));
    rest.remove_prefix(nl + 1);
  }
  std::vector<unsigned char> bytes(text.size());
  for (auto _ : state) {
    size_t total = 0;
    for (std::string_view line : lines)
      total += vorn::codec::yencdecodeline(line, bytes.data() + total, set).size;
    if (total != yencsize) {
      state.SkipWithError("the decoder did not give the bytes back");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(static_cast<size_t>(state.iterations()) * yencsize));
}

// Quoted-printable of a text as mailers write it: "=" and a blank ending a line escaped, lines
// cut by soft line breaks at 76 characters.
std::string quotedprintable(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t width = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += '\n', width = 0;
      continue;
    }
    const bool escape = c == '=' || c < 0x20 || c >= 0x7F ||
                        (c == ' ' && (i + 1 == text.size() || text[i + 1] == '\n'));
    const size_t need = escape ? 3 : 1;
    if (width + need > 75) out += "=\n", width = 0;
    if (escape) {
      out += '=', out += hex[c >> 4], out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
    width += need;
  }
  return out;
}

// A UU file pasted into a letter sent in quoted-printable: the part's text is decoded and read
// for its entry. Bytes per second count the mail's text, the quoted-printable part read.
void bm_decodequotedprintable(benchmark::State& state) {
  vorn::codec::isa set;
  if (!chooseisa(state, set, 0)) return;
  const std::string text =
      "From: a@example.org\nMIME-Version: 1.0\nContent-Type: text/plain; charset=us-ascii\n"
      "Content-Transfer-Encoding: quoted-printable\n\n" +
      quotedprintable("The file, pasted in.\n\n" + vorn::codec::encodefile(randomdata(), benchmode,
                                                                           benchname,
                                                                           method::normaluu));
  decodeeach(state, set, text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

BENCHMARK(bm_memcpy)->Unit(benchmark::kMillisecond);
// Methods 0 normal UU, 1 quote UU, 2 XX, 3 base64, 4 yEnc; instruction sets 0 scalar, 1 SSSE3,
// 2 AVX2.
BENCHMARK(bm_encode)
    ->ArgNames({"method", "isa"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bm_decode)
    ->ArgNames({"method", "isa"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bm_decodemime)
    ->ArgNames({"crlf", "isa"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bm_decodequotedprintable)
    ->ArgName("isa")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond);
// Each size in its own time unit: nanoseconds for the per-call cost, microseconds for 1 MiB.
BENCHMARK(bm_encodebody)
    ->ArgNames({"method", "bytes"})
    ->ArgsProduct({{0, 1, 2, 3}, {12}})
    ->Unit(benchmark::kNanosecond);
BENCHMARK(bm_encodebody)
    ->ArgNames({"method", "bytes"})
    ->ArgsProduct({{0, 1, 2, 3}, {1 << 20}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_decodebody)
    ->ArgNames({"method", "bytes"})
    ->ArgsProduct({{0, 1, 2, 3}, {12}})
    ->Unit(benchmark::kNanosecond);
BENCHMARK(bm_decodebody)
    ->ArgNames({"method", "bytes"})
    ->ArgsProduct({{0, 1, 2, 3}, {1 << 20}})
    ->Unit(benchmark::kMicrosecond);
// Methods 0 normal UU, 1 quote UU, 2 XX, 3 base64; the same instruction sets.
BENCHMARK(bm_encodekernel)
    ->ArgNames({"method", "isa", "kib"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}, {16, 64, 128, 256, size >> 10}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_decodekernel)
    ->ArgNames({"method", "isa", "kib"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}, {16, 64, 128, 256, size >> 10}})
    ->Unit(benchmark::kMicrosecond);
// yEnc beside them: memcpy of the 1 MiB, the CRC-32 by path, the body by instruction set.
BENCHMARK(bm_memcpy1mib)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_crc32)->ArgName("path")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_yencencode)->ArgName("isa")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_yencdecode)->ArgName("isa")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
