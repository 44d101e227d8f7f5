// Every export with the inputs a careless or hostile caller gives: nulls where the parameter list
// allows none, negative lengths and lengths beyond what the interface allows, texts and bytes
// that end right at an inaccessible page, and handles that were never made or are gone. Each row
// expects the export's failure result (or, for well-formed inputs at the page's edge, its normal
// result) and that nothing outside what the call may write was touched: the guard page turns any
// read or write past a buffer into a fault, the canary shows writes inside it.
//
// What the table cannot cover: a length larger than the buffer behind it is the caller's lie,
// which no callee can detect, so huge lengths appear only where the library can refuse them from
// the interface alone (a negative count, a ciphertext that is no whole number of blocks, a
// ciphertext capacity that no int reports) or where the buffer is as large as the data needs, so
// that the page shows the library stays within that. Likewise a text without any terminator has
// no end a callee could find; the texts here end with their terminator as the last character
// before the page, so that one character read beyond it faults.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "QLSignCsp.h"
#include "common/personal_store.h"
#include "common/throw_away_platform_folder.h"
#include "common/wine_detection.h"
#include "exports/signing_store.h"
#include "robustness/guarded_arguments.h"
#ifndef _WIN32
#include "exports/child_process.h"
#endif

namespace qlsign::test {
namespace {

// The positive cases of bare signing need the platform to find a key for a context without key
// provider info, which Wine's does not.
constexpr const char* kWineFindsNoKey = "Wine finds no key for a context without key provider info";

// One line of a test's table: a name and a closure that makes one call and checks its outcome. The
// builders below capture their arguments by value, so a row can be stored and run after the
// builder's parameters are gone. The guarded buffers are laid out inside the closure, when the row
// runs, not when the table is built.
struct Row {
  std::string what;
  std::function<void()> check;
  const char* skipUnderWine = nullptr;  // the reason, where the outcome is Wine's provider's
};

// Runs the rows in the order given. Rows of one test share the fixture's store and, for hashes and
// ciphers, live handles, so the order is part of the test. A failed expectation does not end the
// loop: the rows after it still run.
void RunRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    // Failures are reported at a line inside a builder that many rows share, so the trace is what
    // tells which row failed.
    SCOPED_TRACE(row.what);
    if (row.skipUnderWine != nullptr && RunningUnderWine()) {
      // A printed line stands in for GTEST_SKIP, which would return from this function and mark
      // the whole test as skipped, losing the rows that follow.
      std::cout << "[  SKIPPED ROW ] " << row.what << ": skipped under Wine: " << row.skipUnderWine
                << "\n";
      continue;
    }
    row.check();
  }
}

// What a text-returning export handed back.
enum class TextResult { kNull, kCallersBuffer, kLibraryEmptyText, kOther };

// Tells by the pointer's identity where a returned text lives. The null test must come first: a
// row without a buffer passes null as callersBuffer too, and a null result would otherwise count
// as the caller's buffer. The first character is read only once the pointer is known to be neither
// null nor the caller's.
TextResult Classify(const CSP_WCHAR* result, const CSP_WCHAR* callersBuffer) {
  if (result == nullptr) return TextResult::kNull;
  if (result == callersBuffer) return TextResult::kCallersBuffer;
  return result[0] == 0 ? TextResult::kLibraryEmptyText : TextResult::kOther;
}

// Wide characters as the bytes a buffer holds them in.
Bytes BytesOfText(const Wide& text) {
  // The size counts the text's characters without its terminator; a caller that expects one in the
  // buffer appends it to the text first, as Subject does.
  Bytes bytes(text.size() * sizeof(CSP_WCHAR));
  // An empty vector may give a null data pointer, which memcpy must not be handed even for a
  // length of zero.
  if (!bytes.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
  return bytes;
}

// Eighteen hex digits in upper case. The case matters to the lookup: the row that gives the same
// digits in lower case expects no certificate.
constexpr char kAnnaSerial[] = "008F3A5C7E91B2D4F6";
constexpr char kAnnaSubject[] = "C=DE, O=Brixholt Trust, CN=Anna Schmidt";
constexpr char kBerndSubject[] = "C=DE, O=Brixholt Trust, CN=Bernd Becker";
const std::string kUnmatched(3000, 'Q');  // a long text that names nothing
// Counts characters, as the exports' length parameters do. Where a buffer is sized in bytes it is
// multiplied by the size of CSP_WCHAR.
constexpr std::size_t kSerialChars = 128;

// A text of `count` characters of hex digits: longer than every working serial buffer.
std::string LongSerial(std::size_t count) {
  return std::string(count, 'A');
}

// A store with two certificates that play different parts. Anna's has a signature key, so the rows
// that sign for real can succeed; the exchange lookup by subject does not find it. Bernd's is the
// one that lookup finds, and is put in without a key of its own.
class BadInputs : public SigningStore {
 protected:
  void SetUp() override {
    PutWithKey(kAnna, AT_SIGNATURE);
    Put({"brixholt-both-bernd"});
  }

  // Read from the fixtures once, on first use, and kept to the end of the program, so iterators
  // from separate calls, such as begin() and end(), belong to the same object.
  static const Bytes& AnnaDer() {
    static const Bytes der = PkiCertificate("brixholt-sign-anna");
    return der;
  }
  static const Bytes& BerndDer() {
    static const Bytes der = PkiCertificate("brixholt-both-bernd");
    return der;
  }
};

// ---- Discovery: the selection, the count, the list and the lookups ----------------------------

Row SelectFirst(std::string what, TextArgument pattern, OutArgument serialOut, int32_t chars) {
  // For rows in which no serial can be handed back: the result must be null and serialOut wholly
  // unchanged, without even an empty text. In the row with room for five characters, Anna's
  // eighteen digits and a terminator cannot fit, and no first part of them may be left behind.
  return {"CSP_SelectFirstCertForIssuer: " + what, [=] {
            const Placed placedPattern(pattern);
            const Placed out(serialOut);
            const CSP_WCHAR* result =
                CSP_SelectFirstCertForIssuer(placedPattern.text(), out.text(), chars);
            EXPECT_EQ(Classify(result, out.text()), TextResult::kNull);
            EXPECT_TRUE(out.Untouched());
          }};
}

Row Count(std::string what, TextArgument pattern) {
  return {"CSP_GetCertCountForIssuerFromMy: " + what, [=] {
            // There is no buffer to look at afterwards. What the row shows beyond the count of 0
            // is that reading the pattern stayed off the page next to it.
            const Placed placedPattern(pattern);
            EXPECT_EQ(CSP_GetCertCountForIssuerFromMy(placedPattern.text()), 0);
          }};
}

// A failed list leaves only the empty text: the first character 0, the rest as it was.
Row List(std::string what, TextArgument pattern, OutArgument listOut) {
  return {"CSP_GetMyCertList: " + what, [=] {
            const Placed placedPattern(pattern);
            const Placed out(listOut);
            const CSP_WCHAR* result = CSP_GetMyCertList(placedPattern.text(), out.text());
            EXPECT_EQ(Classify(result, out.text()), TextResult::kNull);
            // The row without a listOut has no first character to look at; there the null result
            // is the whole check.
            if (out.text() != nullptr) {
              EXPECT_EQ(out.text()[0], 0);
              // The canary check starts one character in, since the empty text takes exactly that
              // much of the buffer.
              EXPECT_TRUE(out.UntouchedFrom(sizeof(CSP_WCHAR)));
            }
          }};
}

// Lookups that copy DER bytes: the result, and the bytes that must be at the buffer's start
// (the rest keeps its canary).
template <class Export>
Row DerLookup(std::string what, Export lookup, TextArgument key, OutArgument certOut,
              int32_t certOutSize, int32_t expected, Bytes written = {}) {
  // The result and the bytes written are checked apart, because a lookup that finds its
  // certificate returns the certificate's length even when it copies nothing. With certOutSize -1
  // over 64 bytes, for example, expected is the full length while written is empty, so all 64
  // bytes must still hold the canary.
  return {what, [=] {
            const Placed placedKey(key);
            const Placed out(certOut);
            EXPECT_EQ(lookup(placedKey.text(), out.bytes(), certOutSize), expected);
            const Bytes contents = out.Contents();
            // Compares as many bytes as written holds, so a row must give a buffer at least that
            // large. An empty written compares nothing and leaves the whole buffer to the canary
            // check.
            EXPECT_TRUE(std::equal(written.begin(), written.end(), contents.begin()));
            EXPECT_TRUE(out.UntouchedFrom(written.size()));
          }};
}

// Here chars and the expected result count characters, and the result leaves out the terminator.
// Anna's subject has 39 characters: the row with an exact buffer passes 40, expects 39 back, and
// finds 40 characters written.
Row Subject(std::string what, TextArgument serial, OutArgument subjectOut, int32_t chars,
            int32_t expected, Wide written = {}) {
  return {"CSP_GetUserCertSubject: " + what, [=] {
            const Placed placedSerial(serial);
            const Placed out(subjectOut);
            EXPECT_EQ(CSP_GetUserCertSubject(placedSerial.text(), out.text(), chars), expected);
            Wide withTerminator = written;
            // Only a row that expects a text expects a terminator. Adding one for the failing rows
            // would demand a zero character in a buffer that must stay untouched, or in one that
            // is not there.
            if (!written.empty()) withTerminator.push_back(0);
            const Bytes bytes = BytesOfText(withTerminator);
            const Bytes contents = out.Contents();
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), contents.begin()));
            EXPECT_TRUE(out.UntouchedFrom(bytes.size()));
          }};
}

// The exports report failure in different ways, and the expected values keep them apart. The
// lookup by serial gives 0 for no certificate and the one by subject -1; CSP_GetUserCertSubject
// gives -1 when it finds no certificate but 0 when it finds one and has no usable buffer for the
// name.
TEST_F(BadInputs, DiscoveryAndLookups) {
  // A certOutSize of exactly this length returns the length but copies one byte less: that row
  // expects all but the last byte and the canary in the last place. The INT_MAX rows, over a
  // buffer of the same size, expect the whole certificate. A caller can therefore not tell from
  // the result alone that everything was copied.
  const int32_t annaLength = static_cast<int32_t>(AnnaDer().size());
  const int32_t berndLength = static_cast<int32_t>(BerndDer().size());
  const std::size_t serialBytes = kSerialChars * sizeof(CSP_WCHAR);
  const Wide annaSubject = W(kAnnaSubject);
  // One character more than the text for its terminator, so the name fills the buffer to its last
  // byte and a single character more would land on the page.
  const std::size_t subjectBytes = (annaSubject.size() + 1) * sizeof(CSP_WCHAR);
  // Both lookups take the same parameters, so one builder serves them through these pointers, and
  // the names below keep their rows apart.
  const auto bySerial = CSP_GetUserCertBySerialNum;
  const auto bySubject = CSP_GetUserExchangeCertBySubject;
  const std::string bySerialName = "CSP_GetUserCertBySerialNum: ";
  const std::string bySubjectName = "CSP_GetUserExchangeCertBySubject: ";

  // Buffers end at the page unless a row asks for GuardSide::kBefore, which puts the page in front
  // of the buffer. Such a row catches a step back before the first character, which the usual
  // layout would let pass; the two layouts together cover both ends.
  RunRows({
      SelectFirst("no serialOut", TextOf("Brixholt"), NullOut(), kSerialChars),
      SelectFirst("serialOutChars 0", TextOf("Brixholt"), Out(0), 0),
      SelectFirst("serialOutChars -1", TextOf("Brixholt"), Out(serialBytes), -1),
      SelectFirst("serialOutChars INT_MIN", TextOf("Brixholt"), Out(serialBytes), INT_MIN),
      SelectFirst("a serialOut too short for every serial text", TextOf("Brixholt"),
                  Out(5 * sizeof(CSP_WCHAR)), 5),
      SelectFirst("a long pattern that matches nothing, at the page", TextOf(kUnmatched),
                  Out(serialBytes), kSerialChars),
      Count("a long pattern that matches nothing, at the page", TextOf(kUnmatched)),
      Count("the same after the page", TextOf(kUnmatched, GuardSide::kBefore)),
      List("no listOut", NullText(), NullOut()),
      List("a long pattern that matches nothing, at the page", TextOf(kUnmatched), Out(4096)),
      List("the same, listOut after the page", TextOf(kUnmatched, GuardSide::kBefore),
           Out(4096, GuardSide::kBefore)),

      DerLookup(bySerialName + "no serial", bySerial, NullText(), Out(4096), 4096, 0),
      DerLookup(bySerialName + "a serial in lowercase, at the page", bySerial,
                TextOf("008f3a5c7e91b2d4f6"), Out(4096), 4096, 0),
      DerLookup(bySerialName + "a serial longer than the working buffer", bySerial,
                TextOf(LongSerial(1000)), Out(4096), 4096, 0),
      DerLookup(bySerialName + "no certOut, certOutSize 4096", bySerial, TextOf(kAnnaSerial),
                NullOut(), 4096, annaLength),
      DerLookup(bySerialName + "certOutSize 0", bySerial, TextOf(kAnnaSerial), Out(0), 0,
                annaLength),
      DerLookup(bySerialName + "certOutSize -1", bySerial, TextOf(kAnnaSerial), Out(64), -1,
                annaLength),
      DerLookup(bySerialName + "certOutSize INT_MIN", bySerial, TextOf(kAnnaSerial), Out(64),
                INT_MIN, annaLength),
      // The certificate needs all of a buffer of its own size: the page shows nothing more.
      DerLookup(bySerialName + "certOutSize INT_MAX over a buffer of the certificate's size",
                bySerial, TextOf(kAnnaSerial, GuardSide::kBefore), Out(AnnaDer().size()), INT_MAX,
                annaLength, AnnaDer()),
      DerLookup(bySerialName + "certOutSize the certificate's size, buffer before the page",
                bySerial, TextOf(kAnnaSerial), Out(AnnaDer().size(), GuardSide::kBefore),
                annaLength, annaLength, Bytes(AnnaDer().begin(), AnnaDer().end() - 1)),

      DerLookup(bySubjectName + "no subject", bySubject, NullText(), Out(4096), 4096, -1),
      DerLookup(bySubjectName + "a signing certificate's subject", bySubject, TextOf(kAnnaSubject),
                Out(4096), 4096, -1),
      DerLookup(bySubjectName + "a subject's first part, at the page", bySubject,
                TextOf("C=DE, O=Brixholt Trust, CN=Bernd"), Out(4096), 4096, -1),
      DerLookup(bySubjectName + "a subject longer than the name buffer", bySubject,
                TextOf(std::string(kBerndSubject) + std::string(600, ' ')), Out(4096), 4096, -1),
      DerLookup(bySubjectName + "no certOut", bySubject, TextOf(kBerndSubject), NullOut(), 4096,
                berndLength),
      DerLookup(bySubjectName + "certOutSize -1", bySubject, TextOf(kBerndSubject), Out(64), -1,
                berndLength),
      DerLookup(bySubjectName + "certOutSize INT_MAX over a buffer of the certificate's size",
                bySubject, TextOf(kBerndSubject), Out(BerndDer().size()), INT_MAX, berndLength,
                BerndDer()),

      // The self-test takes no arguments: its bad input is a store it does not expect.
      {"CSP_Tester: a store without an \"OSMK\" certificate", [] { EXPECT_EQ(CSP_Tester(), 0); }},
      Subject("no serial", NullText(), Out(1024), 512, -1),
      Subject("a serial that is only the start of one, at the page", TextOf("008F3A5C"), Out(1024),
              512, -1),
      Subject("a serial longer than the working buffer", TextOf(LongSerial(1000)), Out(1024), 512,
              -1),
      // Any result below 1 is a failure to the caller; nothing goes through the null pointer.
      Subject("no subjectOut", TextOf(kAnnaSerial), NullOut(), 512, 0),
      Subject("subjectOutChars 0", TextOf(kAnnaSerial), Out(0), 0, 0),
      Subject("subjectOutChars -1", TextOf(kAnnaSerial), Out(1024), -1, 0),
      Subject("subjectOutChars INT_MIN", TextOf(kAnnaSerial), Out(1024), INT_MIN, 0),
      Subject("a subjectOut of exactly the name's size, at the page", TextOf(kAnnaSerial),
              Out(subjectBytes), static_cast<int32_t>(annaSubject.size() + 1),
              static_cast<int32_t>(annaSubject.size()), annaSubject),
      Subject("the same, subjectOut after the page", TextOf(kAnnaSerial, GuardSide::kBefore),
              Out(subjectBytes, GuardSide::kBefore), static_cast<int32_t>(annaSubject.size() + 1),
              static_cast<int32_t>(annaSubject.size()), annaSubject),
  });
}

// The selection dialog asks on the controlling terminal, so on POSIX its rows run in a child that
// has none, where the dialog makes no choice at once.
TEST_F(BadInputs, SelectionDialog) {
#ifdef _WIN32
  // Comes before the general skip so that a run under Wine reports Wine's own reason.
  QLSIGN_SKIP_UNDER_WINE("Wine's selection dialog is a stub that raises");
  GTEST_SKIP() << "the dialog is modal on Windows, and nobody is there to close it";
#else
  // Plain values instead of a Row: the call is made in a child process, and this struct holds just
  // what the child needs to build its arguments.
  struct DialogRow {
    const char* what;
    CSP_HWND parentWindow;
    bool nullSerialOut;
    // Passed to the export as it stands; the buffer behind it has 128 characters whatever this
    // says, unless nullSerialOut is set.
    int32_t chars;
  };
  // Each row has one thing wrong. The last three pass no parent window, so only serialOut or its
  // length is at issue there.
  const DialogRow rows[] = {
      {"a window handle that was never made", reinterpret_cast<CSP_HWND>(0xdeadbeef), false, 128},
      {"no serialOut", nullptr, true, 128},
      {"serialOutChars 0", nullptr, false, 0},
      {"serialOutChars -1", nullptr, false, -1},
  };
  for (const DialogRow& row : rows) {
    SCOPED_TRACE(row.what);
    // The child sends its verdict back as text. An expectation that failed inside the child would
    // be recorded in the child's copy of the test framework and be lost to this process.
    const ChildOutcome outcome = RunWithoutTerminal([&] {
      const Placed out(row.nullSerialOut ? NullOut() : Out(kSerialChars * sizeof(CSP_WCHAR)));
      const Placed pattern(TextOf("Brixholt"));
      const CSP_WCHAR* result =
          CSP_SelectCertForIssuerDialog(row.parentWindow, pattern.text(), out.text(), row.chars);
      // No choice gives the library's own empty text, not the null that
      // CSP_SelectFirstCertForIssuer returns, so a caller can read the result without a null
      // check. The caller's buffer stays as it was.
      const bool ok =
          Classify(result, out.text()) == TextResult::kLibraryEmptyText && out.Untouched();
      return std::string(ok ? "ok" : "wrong result or serialOut written");
    });
    // Checked apart from the report: a child that faults on the guard page ends abnormally, which
    // says more than a missing "ok".
    EXPECT_TRUE(outcome.exitedNormally);
    EXPECT_EQ(outcome.report, "ok");
  }
#endif
}

// ---- Signatures --------------------------------------------------------------------------------

const Bytes& kData = kMessageData;

// Signing exports: the result, and whether a message or signature of the result's length may
// stand at the buffer's start (the rest keeps its canary).
template <class Export>
Row Signing(std::string what, Export sign, TextArgument serial, BytesArgument data, int32_t dataLen,
            OutArgument out, int32_t outSize, int32_t expected, bool writesResult = false,
            const char* skipUnderWine = nullptr) {
  // The two uses of expected depend on writesResult. Without it, expected is the exact result and
  // nothing may be written, which covers refusals (0) and also length queries, whose result is
  // above 0. With it, expected is only an upper limit for the length.
  return {what,
          [=] {
            const Placed placedSerial(serial);
            const Placed placedData(data);
            const Placed placedOut(out);
            const int32_t result =
                sign(placedSerial.text(), placedData.bytes(), dataLen, placedOut.bytes(), outSize);
            // The message's or signature's contents are not compared here. The row shows that its
            // length is within the limit and that the bytes after it still hold the canary.
            if (writesResult) {
              EXPECT_GT(result, 0);
              EXPECT_LE(result, expected);
              EXPECT_TRUE(placedOut.UntouchedFrom(static_cast<std::size_t>(result)));
            } else {
              EXPECT_EQ(result, expected);
              EXPECT_TRUE(placedOut.Untouched());
            }
          },
          skipUnderWine};
}

Row VerifyPkcs7(std::string what, BytesArgument expected, int32_t expectedLen,
                BytesArgument message, int32_t messageLen, int32_t result) {
  // Buffers and lengths are separate arguments so that a row can pair a good buffer with a bad
  // length. The result is 1 for a message that verifies against the expected bytes and 0 for
  // everything refused.
  return {"CSP_CSPVerifySignPKCS7: " + what, [=] {
            const Placed placedExpected(expected);
            const Placed placedMessage(message);
            EXPECT_EQ(CSP_CSPVerifySignPKCS7(placedExpected.bytes(), expectedLen,
                                             placedMessage.bytes(), messageLen),
                      result);
            // Only read: both buffers as they were.
            if (message.bytes) {
              // The message argument keeps its own copy of the bytes, so comparing the placed
              // buffer with it shows a change made in place, which the guard page cannot.
              EXPECT_EQ(placedMessage.Contents(), *message.bytes);
            }
            if (expected.bytes) {
              EXPECT_EQ(placedExpected.Contents(), *expected.bytes);
            }
          }};
}

// The signature is reversed in place whatever the result, unless the call refuses its
// arguments first.
Row VerifyBare(std::string what, BytesArgument certificate, int32_t certificateLen,
               BytesArgument data, int32_t dataLen, BytesArgument signature, int32_t signatureLen,
               int32_t result, bool reversed) {
  // A result of 0 does not settle whether the signature was reversed, so the row says both. With a
  // length of -1 the call gives up at once and the signature stays as it was; with a certificate
  // cut by one byte the arguments pass, the signature is reversed, and only then does the check
  // fail.
  return {"CSP_VerifyBareSignData: " + what, [=] {
            const Placed placedCertificate(certificate);
            const Placed placedData(data);
            const Placed placedSignature(signature);
            EXPECT_EQ(CSP_VerifyBareSignData(placedCertificate.bytes(), certificateLen,
                                             placedData.bytes(), dataLen, placedSignature.bytes(),
                                             signatureLen),
                      result);
            if (signature.bytes) {
              // Worked out from the argument's own copy, which the call does not touch. Each row
              // thus starts from the signature in its first order, although the calls before it
              // have reversed theirs.
              Bytes after = *signature.bytes;
              if (reversed) std::reverse(after.begin(), after.end());
              EXPECT_EQ(placedSignature.Contents(), after);
            }
          }};
}

TEST_F(BadInputs, Signatures) {
  const Bytes message = ReadFixture("messages/anna-sha1-noattr.p7s");
  // The signature in the byte order the export takes. It is 256 bytes, as a 2048-bit RSA key
  // gives.
  const Bytes signature = ReadFixture("pki/brixholt-sign-anna.sha1.sig");
  const Bytes& certificate = AnnaDer();
  ASSERT_FALSE(message.empty());
  // The rows pass 256 as a plain number, so a fixture of another size would make them test a wrong
  // length instead of what their names say.
  ASSERT_EQ(signature.size(), 256u);
  const int32_t messageLen = static_cast<int32_t>(message.size());
  const int32_t certificateLen = static_cast<int32_t>(certificate.size());
  const Wide annaSerial = W(kAnnaSerial);
  // Gives the size query a pointer that is not null. With signedOutSize 0 nothing is stored
  // through it.
  uint8_t ignored = 0;
  // The size query's answer: the message's size plus 1.
  const int32_t needed =
      CSP_SignPKCS7ForSerialNum(annaSerial.c_str(), kData.data(), 10, &ignored, 0);
  // Stops here if signing does not work at all, before the rows take 0 as their answer. The rows
  // also use needed - 1 as a buffer's size, which has to be above zero.
  ASSERT_GT(needed, 1);
  const auto pkcs7 = CSP_SignPKCS7ForSerialNum;
  const auto bare = CSP_BareSignData;
  const std::string pkcs7Name = "CSP_SignPKCS7ForSerialNum: ";
  const std::string bareName = "CSP_BareSignData: ";
  // Placed so that the page begins where the missing last byte would be: a parser that trusts the
  // length inside the message and not messageLen reads into the page and faults.
  const Bytes cut(message.begin(), message.end() - 1);

  // The size query's answer is one more than the message takes. If it were 2001, the INT_MAX row
  // would give a buffer of 2000 bytes and accept a result of 2000 at most, so a write of the spare
  // byte would fault. The bare signature has no such extra: 256 bytes are enough, 255 are refused
  // with nothing written, and a null buffer returns the length.
  RunRows({
      Signing(pkcs7Name + "no serial", pkcs7, NullText(), BytesOf(kData), 10, Out(8192), 8192, 0),
      Signing(pkcs7Name + "no data, dataLen 10", pkcs7, TextOf(kAnnaSerial), NullBytes(), 10,
              Out(8192), 8192, 0),
      Signing(pkcs7Name + "dataLen -1", pkcs7, TextOf(kAnnaSerial), BytesOf(kData), -1, Out(8192),
              8192, 0),
      Signing(pkcs7Name + "dataLen INT_MIN", pkcs7, TextOf(kAnnaSerial), BytesOf(kData), INT_MIN,
              Out(8192), 8192, 0),
      Signing(pkcs7Name + "signedOutSize -1", pkcs7, TextOf(kAnnaSerial), BytesOf(kData), 10,
              Out(8192), -1, 0),
      Signing(pkcs7Name + "no signedOut, signedOutSize 8192", pkcs7, TextOf(kAnnaSerial),
              BytesOf(kData), 10, NullOut(), 8192, 0),
      Signing(pkcs7Name + "signedOutSize 0: the size, nothing written", pkcs7, TextOf(kAnnaSerial),
              BytesOf(kData), 10, Out(0), 0, needed),
      Signing(pkcs7Name + "a serial that is only the start of one, at the page", pkcs7,
              TextOf("008F3A5C7E91"), BytesOf(kData), 10, Out(8192), 8192, 0),
      Signing(pkcs7Name + "a serial longer than the working buffer", pkcs7,
              TextOf(LongSerial(1000)), BytesOf(kData), 10, Out(8192), 8192, 0),
      // Data and serial at their pages' edges; the message needs no more than the size query
      // said, which the page behind a buffer of that size shows.
      Signing(pkcs7Name + "signedOutSize INT_MAX over a buffer of the message's size", pkcs7,
              TextOf(kAnnaSerial), BytesOf(kData), 10, Out(static_cast<std::size_t>(needed - 1)),
              INT_MAX, needed - 1, true),
      Signing(pkcs7Name + "data and signedOut after their pages", pkcs7,
              TextOf(kAnnaSerial, GuardSide::kBefore), BytesOf(kData, GuardSide::kBefore), 10,
              Out(static_cast<std::size_t>(needed), GuardSide::kBefore), needed, needed - 1, true),

      Signing(bareName + "no serial", bare, NullText(), BytesOf(kData), 10, Out(256), 256, 0),
      Signing(bareName + "no data, dataLen 10", bare, TextOf(kAnnaSerial), NullBytes(), 10,
              Out(256), 256, 0),
      Signing(bareName + "dataLen -1", bare, TextOf(kAnnaSerial), BytesOf(kData), -1, Out(256), 256,
              0),
      Signing(bareName + "signatureOutSize -1", bare, TextOf(kAnnaSerial), BytesOf(kData), 10,
              Out(256), -1, 0),
      Signing(bareName + "a signatureOut one byte short", bare, TextOf(kAnnaSerial), BytesOf(kData),
              10, Out(255), 255, 0),
      Signing(bareName + "a serial longer than the working buffer", bare, TextOf(LongSerial(1000)),
              BytesOf(kData), 10, Out(256), 256, 0),
      Signing(bareName + "no signatureOut: the length only", bare, TextOf(kAnnaSerial),
              BytesOf(kData), 10, NullOut(), 256, 256, false, kWineFindsNoKey),
      Signing(bareName + "signatureOutSize INT_MAX over a buffer of the signature's size", bare,
              TextOf(kAnnaSerial), BytesOf(kData), 10, Out(256), INT_MAX, 256, true,
              kWineFindsNoKey),
      Signing(bareName + "data and signatureOut after their pages", bare,
              TextOf(kAnnaSerial, GuardSide::kBefore), BytesOf(kData, GuardSide::kBefore), 10,
              Out(256, GuardSide::kBefore), 256, 256, true, kWineFindsNoKey),

      VerifyPkcs7("no message, a length of 1000", BytesOf(kData), 10, NullBytes(), 1000, 0),
      VerifyPkcs7("no message, length 0", BytesOf(kData), 10, NullBytes(), 0, 0),
      VerifyPkcs7("signedMessageLen -1", BytesOf(kData), 10, BytesOf(message), -1, 0),
      VerifyPkcs7("no expected bytes, expectedLen 10", NullBytes(), 10, BytesOf(message),
                  messageLen, 0),
      VerifyPkcs7("expectedLen -1", BytesOf(kData), -1, BytesOf(message), messageLen, 0),
      // More expected bytes than the content has: refused without reading them.
      VerifyPkcs7("expectedLen INT_MAX over ten bytes", BytesOf(kData), INT_MAX, BytesOf(message),
                  messageLen, 0),
      VerifyPkcs7("the message one byte short, at the page", BytesOf(kData), 10, BytesOf(cut),
                  messageLen - 1, 0),
      VerifyPkcs7("message and expected at their pages", BytesOf(kData), 10, BytesOf(message),
                  messageLen, 1),
      VerifyPkcs7("message and expected after their pages", BytesOf(kData, GuardSide::kBefore), 10,
                  BytesOf(message, GuardSide::kBefore), messageLen, 1),

      VerifyBare("no signature", BytesOf(certificate), certificateLen, BytesOf(kData), 10,
                 NullBytes(), 256, 0, false),
      VerifyBare("no certificate, a length of 1000", NullBytes(), 1000, BytesOf(kData), 10,
                 BytesOf(signature), 256, 0, false),
      VerifyBare("certificateLen -1", BytesOf(certificate), -1, BytesOf(kData), 10,
                 BytesOf(signature), 256, 0, false),
      VerifyBare("no data, dataLen 10", BytesOf(certificate), certificateLen, NullBytes(), 10,
                 BytesOf(signature), 256, 0, false),
      VerifyBare("dataLen -1", BytesOf(certificate), certificateLen, BytesOf(kData), -1,
                 BytesOf(signature), 256, 0, false),
      VerifyBare("signatureLen -1", BytesOf(certificate), certificateLen, BytesOf(kData), 10,
                 BytesOf(signature), -1, 0, false),
      VerifyBare("the certificate one byte short, at the page",
                 BytesOf(Bytes(certificate.begin(), certificate.end() - 1)), certificateLen - 1,
                 BytesOf(kData), 10, BytesOf(signature), 256, 0, true),
      VerifyBare("everything at its page", BytesOf(certificate), certificateLen, BytesOf(kData), 10,
                 BytesOf(signature), 256, 1, true),
      VerifyBare("everything after its page", BytesOf(certificate, GuardSide::kBefore),
                 certificateLen, BytesOf(kData, GuardSide::kBefore), 10,
                 BytesOf(signature, GuardSide::kBefore), 256, 1, true),
  });
}

// ---- Provider primitives -----------------------------------------------------------------------

// Handle values that no create call gave: 0, a small value, a typical fill pattern, one that is
// gone. Our platform's handle table refuses them all; Wine's CryptoAPI was seen to refuse them
// too, without a fault.
struct BadHandle {
  const char* what;
  // Wide enough for provider and hash handles alike, so one type serves both lists.
  uintptr_t value;
};

// The checks in here are EXPECT and not ASSERT because a fatal assertion can be used only in a
// function that returns void. The destroyed handle is kept as a bare number for the rows to use
// later.
std::vector<BadHandle> BadProviderHandles() {
  CSP_HCRYPTPROV destroyed = 0;
  EXPECT_EQ(CSP_CreatCSPProvHandle(&destroyed), 1);
  EXPECT_EQ(CSP_DestroyCSPProvHandle(destroyed), 1);
  return {{"handle 0", 0},
          {"handle 1", 1},
          {"handle 0xdeadbeef", 0xdeadbeef},
          {"a destroyed handle", destroyed}};
}

// Adds a handle that is alive but of the wrong kind. The provider must stay open while the rows
// run, or that entry becomes just another handle that is gone. Later rows go on using the
// provider, so the refused calls must not have closed it either.
std::vector<BadHandle> BadHashHandles(CSP_HCRYPTPROV provider) {
  CSP_HCRYPTHASH destroyed = 0;
  EXPECT_EQ(CSP_CreatCSPHashHandle(1, provider, &destroyed), 1);
  EXPECT_EQ(CSP_DestroyCSPHashHandle(destroyed), 1);
  return {{"handle 0", 0},
          {"handle 1", 1},
          {"handle 0xdeadbeef", 0xdeadbeef},
          {"a destroyed handle", destroyed},
          {"a provider handle", provider}};
}

// The digest is handed back as 32 bytes of text without a terminator. With the buffer ending at
// the page, a zero written after it as a 33rd byte would fault.
constexpr std::size_t kDigestRoom = 32;

Row Hash(std::string what, CSP_HCRYPTHASH hash, BytesArgument data, int32_t dataLen, int32_t finish,
         OutArgument digestOut, bool nullDigestOutLen, int32_t expected) {
  return {"CSP_HashOperation: " + what, [=] {
            const Placed placedData(data);
            const Placed out(digestOut);
            // The length has a guarded buffer of exactly its own size, so an export that stored a
            // wider integer there would run into the page.
            const Placed length(nullDigestOutLen ? NullOut() : Out(sizeof(CSP_DWORD)));
            EXPECT_EQ(CSP_HashOperation(hash, placedData.bytes(), dataLen, finish, out.bytes(),
                                        length.As<CSP_DWORD>()),
                      expected);
            // Only a call that succeeds and finishes the hash hands anything back. In the other
            // cases both the digest and its length must be left alone, so a caller cannot take an
            // old length for a new one.
            if (expected == 1 && finish == 1) {
              EXPECT_EQ(*length.As<CSP_DWORD>(), kDigestRoom);
            } else {
              EXPECT_TRUE(out.Untouched());
              EXPECT_TRUE(length.Untouched());
            }
          }};
}

// Cipher calls: nothing is written on failure; on success exactly `written` bytes and the length.
template <class Export>
Row Cipher(std::string what, Export cipher, CSP_HCRYPTPROV provider, BytesArgument key,
           int32_t code, int32_t final, BytesArgument data, int32_t dataLen, OutArgument out,
           bool nullOutLen, int32_t expected, std::size_t written = 0) {
  // The code selects the cipher and with it how many key bytes are read: 8 for code 1 and 16 for
  // code 2 in the rows below. A row that expects 1 must also give written, since the default of 0
  // would ask for an empty output.
  return {what, [=] {
            const Placed placedKey(key);
            const Placed placedData(data);
            const Placed placedOut(out);
            const Placed length(nullOutLen ? NullOut() : Out(sizeof(int32_t)));
            EXPECT_EQ(cipher(provider, placedKey.bytes(), code, final, placedData.bytes(), dataLen,
                             placedOut.bytes(), length.As<int32_t>()),
                      expected);
            if (expected == 1) {
              EXPECT_EQ(*length.As<int32_t>(), static_cast<int32_t>(written));
              // For deciphering this is stricter than staying inside the buffer: ten bytes of
              // plaintext in a buffer of sixteen must leave the last six untouched. An export that
              // deciphered straight into the caller's buffer and then reported the shorter length
              // would leave padding there and fail.
              EXPECT_TRUE(placedOut.UntouchedFrom(written));
            } else {
              EXPECT_TRUE(placedOut.Untouched());
              EXPECT_TRUE(length.Untouched());
            }
          }};
}

Row GenerateKey(std::string what, int32_t cipher, OutArgument keyOut, bool nullKeyOutLen,
                int32_t expected, std::size_t written = 0) {
  return {"CSP_GenKey: " + what, [=] {
            const Placed out(keyOut);
            const Placed length(nullKeyOutLen ? NullOut() : Out(sizeof(CSP_DWORD)));
            EXPECT_EQ(CSP_GenKey(cipher, out.bytes(), length.As<CSP_DWORD>()), expected);
            if (expected == 1) {
              EXPECT_EQ(*length.As<CSP_DWORD>(), written);
              EXPECT_TRUE(out.UntouchedFrom(written));
            } else {
              // On failure only the key buffer is checked. Unlike the Cipher rows, these say
              // nothing about what the length holds after a refused call.
              EXPECT_TRUE(out.Untouched());
            }
          }};
}

// The provider and the hash are shared by the rows and captured by value as numbers. They must
// stay open until RunRows returns; closing them any earlier would turn the remaining rows into
// tests of dead handles.
TEST_F(BadInputs, HandlesHashesAndCiphers) {
  CSP_HCRYPTPROV provider = 0;
  ASSERT_EQ(CSP_CreatCSPProvHandle(&provider), 1);
  std::vector<Row> rows;
  rows.push_back({"CSP_CreatCSPProvHandle: no providerOut",
                  [] { EXPECT_EQ(CSP_CreatCSPProvHandle(nullptr), 0); }});
  rows.push_back({"CSP_CreatCSPHashHandle: no hashOut",
                  [=] { EXPECT_EQ(CSP_CreatCSPHashHandle(1, provider, nullptr), 0); }});
  // Values on both sides of 1, the algorithm the other rows use with success, and the lowest int,
  // so that neither a check for just "above zero" nor one for just "not zero" would pass.
  for (int32_t algorithm : {0, 2, -1, INT_MIN}) {
    rows.push_back({"CSP_CreatCSPHashHandle: algorithm " + std::to_string(algorithm), [=] {
                      const Placed out(Out(sizeof(CSP_HCRYPTHASH)));
                      EXPECT_EQ(
                          CSP_CreatCSPHashHandle(algorithm, provider, out.As<CSP_HCRYPTHASH>()), 0);
                      EXPECT_TRUE(out.Untouched());
                    }});
  }
  for (const BadHandle& bad : BadProviderHandles()) {
    const std::string what = std::string(": provider ") + bad.what;
    rows.push_back({"CSP_CreatCSPHashHandle" + what, [=] {
                      const Placed out(Out(sizeof(CSP_HCRYPTHASH)));
                      EXPECT_EQ(CSP_CreatCSPHashHandle(1, bad.value, out.As<CSP_HCRYPTHASH>()), 0);
                      EXPECT_TRUE(out.Untouched());
                    }});
    // Destroying a bad provider handle reports 1 like a real one, while the same for a hash handle
    // below reports 0. The two exports differ here, and callers see that difference.
    rows.push_back({"CSP_DestroyCSPProvHandle" + what,
                    [=] { EXPECT_EQ(CSP_DestroyCSPProvHandle(bad.value), 1); }});
    // Both directions must refuse the handle with the same arguments, so their rows share one
    // name.
    for (const auto cipher : {CSP_SymmetricEncrypt, CSP_SymmetricDecrypt}) {
      rows.push_back(Cipher("CSP_Symmetric*crypt" + what, cipher, bad.value, BytesOf(Bytes(8, 1)),
                            1, 1, BytesOf(Bytes(16, 2)), 16, Out(32), false, 0, 0));
    }
  }

  CSP_HCRYPTHASH hash = 0;
  ASSERT_EQ(CSP_CreatCSPHashHandle(1, provider, &hash), 1);
  const Bytes abc = {'a', 'b', 'c'};
  for (const BadHandle& bad : BadHashHandles(provider)) {
    rows.push_back({std::string("CSP_DestroyCSPHashHandle: ") + bad.what,
                    [=] { EXPECT_EQ(CSP_DestroyCSPHashHandle(bad.value), 0); }});
    // Adding data and finishing are separate paths through the export, and each has to refuse the
    // handle.
    for (int32_t finish : {0, 1}) {
      rows.push_back(Hash(std::string(bad.what) + ", finish " + std::to_string(finish), bad.value,
                          BytesOf(abc), 3, finish, Out(kDigestRoom), false, 0));
    }
  }
  // These refused calls all use the one live hash and come before the row that finishes it with
  // success. Moving that row up would leave the others facing a hash that is already finished, and
  // they could then fail for that reason instead of the one they name.
  rows.push_back(Hash("no data", hash, NullBytes(), 3, 0, Out(kDigestRoom), false, 0));
  // Finish is 0 here, so no digest would be written, and the call is still refused: digestOut is
  // required even when data is only being added.
  rows.push_back(Hash("no digestOut", hash, BytesOf(abc), 3, 0, NullOut(), false, 0));
  rows.push_back(Hash("no digestOutLen", hash, BytesOf(abc), 3, 1, Out(kDigestRoom), true, 0));
  rows.push_back(Hash("finish 2", hash, BytesOf(abc), 3, 2, Out(kDigestRoom), false, 0));
  rows.push_back(Hash("finish -1", hash, BytesOf(abc), 3, -1, Out(kDigestRoom), false, 0));
  rows.push_back(Hash("dataLen -1", hash, BytesOf(abc), -1, 0, Out(kDigestRoom), false, 0));
  rows.push_back(
      Hash("dataLen INT_MIN", hash, BytesOf(abc), INT_MIN, 1, Out(kDigestRoom), false, 0));
  // The digest text fills the 32 bytes the caller promises, and not one more.
  rows.push_back(Hash("data and digestOut at their pages", hash, BytesOf(abc), 3, 1,
                      Out(kDigestRoom), false, 1));

  const Bytes desKey(8, 0x13);
  const Bytes aesKey(16, 0x31);
  // Ten bytes are a whole number of blocks for neither cipher. Padding brings them to 16 with
  // both: two DES blocks of 8, or one AES block of 16.
  const Bytes ten(10, 0x7A);
  const auto encrypt = CSP_SymmetricEncrypt;
  const auto decrypt = CSP_SymmetricDecrypt;
  const std::string encryptName = "CSP_SymmetricEncrypt: ";
  const std::string decryptName = "CSP_SymmetricDecrypt: ";
  // The rows in this loop hold for both directions. For the length of INT_MAX, 2147483647, the
  // reasons differ: padded to a whole block, a plaintext of that size would give 2147483648 bytes,
  // one more than an int can hold, and as a ciphertext it leaves 15 bytes over after its blocks of
  // 16.
  for (const auto& [name, cipher] :
       {std::pair{encryptName, encrypt}, std::pair{decryptName, decrypt}}) {
    // Sixteen bytes of data are whole blocks for both ciphers, so for enciphering the argument a
    // row names is the only thing wrong with it.
    rows.push_back(Cipher(name + "no key", cipher, provider, NullBytes(), 1, 1,
                          BytesOf(Bytes(16, 2)), 16, Out(32), false, 0));
    rows.push_back(Cipher(name + "no data, dataLen 16", cipher, provider, BytesOf(desKey), 1, 1,
                          NullBytes(), 16, Out(32), false, 0));
    rows.push_back(Cipher(name + "no out", cipher, provider, BytesOf(desKey), 1, 1,
                          BytesOf(Bytes(16, 2)), 16, NullOut(), false, 0));
    rows.push_back(Cipher(name + "no outLen", cipher, provider, BytesOf(desKey), 1, 1,
                          BytesOf(Bytes(16, 2)), 16, Out(32), true, 0));
    rows.push_back(Cipher(name + "dataLen -1", cipher, provider, BytesOf(desKey), 1, 1,
                          BytesOf(Bytes(16, 2)), -1, Out(32), false, 0));
    // The neighbours of the two valid codes, 1 and 2, and a negative one. The key has the full 16
    // bytes, so its length cannot be why the call is refused.
    for (int32_t code : {0, 3, -1}) {
      rows.push_back(Cipher(name + "cipher " + std::to_string(code), cipher, provider,
                            BytesOf(aesKey), code, 1, BytesOf(Bytes(16, 2)), 16, Out(32), false,
                            0));
    }
    // No int reports the ciphertext of so much plaintext, and no whole number of blocks is so
    // long: both are refused before the sixteen bytes behind the length are read past.
    rows.push_back(Cipher(name + "dataLen INT_MAX over sixteen bytes", cipher, provider,
                          BytesOf(aesKey), 2, 1, BytesOf(Bytes(16, 2)), INT_MAX, Out(32), false,
                          0));
  }
  // The key is read for its cipher's length only, the data for dataLen, and the ciphertext
  // needs the buffer the caller promises: all at their pages.
  rows.push_back(Cipher(encryptName + "DES, key, data and out at their pages", encrypt, provider,
                        BytesOf(desKey), 1, 1, BytesOf(ten), 10, Out(16), false, 1, 16));
  rows.push_back(Cipher(encryptName + "AES-128, the same after their pages", encrypt, provider,
                        BytesOf(aesKey, GuardSide::kBefore), 2, 1, BytesOf(ten, GuardSide::kBefore),
                        10, Out(16, GuardSide::kBefore), false, 1, 16));
  // Without the final flag no padding is added, so ten bytes would leave two over after the first
  // DES block. The call refuses them instead of holding them back or cutting them off.
  rows.push_back(Cipher(encryptName + "final 0 and no whole block", encrypt, provider,
                        BytesOf(desKey), 1, 0, BytesOf(ten), 10, Out(16), false, 0));
  rows.push_back(Cipher(decryptName + "a ciphertext of no whole block", decrypt, provider,
                        BytesOf(desKey), 1, 1, BytesOf(ten), 10, Out(10), false, 0));
  {
    // A DES ciphertext of ten bytes, made here, deciphered into a buffer of its own size.
    Bytes ciphertext(16);
    int32_t length = 0;
    // Uses ASSERT because the two rows that follow decipher this result, and without it they would
    // show nothing.
    ASSERT_EQ(CSP_SymmetricEncrypt(provider, desKey.data(), 1, 1, ten.data(), 10, ciphertext.data(),
                                   &length),
              1);
    ASSERT_EQ(length, 16);
    // Sixteen bytes go in and ten come out: the last six are padding, which is taken off and not
    // counted in the length.
    rows.push_back(Cipher(decryptName + "DES, key, ciphertext and out at their pages", decrypt,
                          provider, BytesOf(desKey), 1, 1, BytesOf(ciphertext), 16, Out(16), false,
                          1, 10));
    // DES ignores the lowest bit of each key byte, so the wrong key has to differ higher up. 0x13
    // and 0x14 do, being 0001001 and 0001010 without that bit; 0x12 would be the same key as 0x13
    // and would decipher correctly. In sixteen bytes only the padding can give the wrong key away.
    // Key and data are fixed, so the outcome is the same on each run.
    rows.push_back(Cipher(decryptName + "the wrong key", decrypt, provider, BytesOf(Bytes(8, 0x14)),
                          1, 1, BytesOf(ciphertext), 16, Out(16), false, 0));
  }

  rows.push_back(GenerateKey("no keyOut", 1, NullOut(), false, 0));
  rows.push_back(GenerateKey("no keyOutLen", 2, Out(16), true, 0));
  for (int32_t code : {0, 3, -1}) {
    rows.push_back(GenerateKey("cipher " + std::to_string(code), code, Out(16), false, 0));
  }
  // The buffer is twice the size of a DES key, so the canary in its second half shows that the
  // length follows the cipher and not the room given.
  rows.push_back(GenerateKey("DES writes its eight bytes only", 1, Out(16), false, 1, 8));
  rows.push_back(GenerateKey("AES-128 into sixteen bytes at the page", 2, Out(16), false, 1, 16));
  rows.push_back(GenerateKey("AES-128 into sixteen bytes after the page", 2,
                             Out(16, GuardSide::kBefore), false, 1, 16));

  RunRows(rows);
  // The hash goes first, as it was made from the provider. A result of 1 also shows that the
  // refused calls on it did not destroy it, since a hash handle that is gone would give 0.
  EXPECT_EQ(CSP_DestroyCSPHashHandle(hash), 1);
  EXPECT_EQ(CSP_DestroyCSPProvHandle(provider), 1);
}

// ---- The signature PIN and the key containers --------------------------------------------------

// A string object made from a text; a null one has no characters at all.
CSP_CStringW StringObject(const std::optional<Wide>& text) {
  // An object whose pointer is null, which is not the same as an object with an empty text: a
  // callee that reads characters or a length through it without a check would fault.
  if (!text) return CSP_CStringW{nullptr};
  return CSP_CStringW_Make(CSP_StringManager_Default(), text->c_str(),
                           static_cast<int32_t>(text->size()));
}

Row Pin(std::string what, TextArgument serial, TextArgument pin) {
  // Each of these rows expects 0, the ones without a serial and the one with a real certificate
  // alike. Nothing is written back, so the result and the pages next to the two texts are the
  // whole check.
  return {"CSP_VerifyCertPin: " + what, [=] {
            const Placed placedSerial(serial);
            const Placed placedPin(pin);
            EXPECT_EQ(CSP_VerifyCertPin(placedSerial.text(), placedPin.text()), 0);
          }};
}

Row Import(std::string what, BytesArgument pfx, int32_t pfxLen, TextArgument password,
           std::optional<Wide> provider) {
  // The string object is made inside the call, a new one for each row, while the file and the
  // password lie at guard pages. A pfxLen that does not match the file is passed on unchanged.
  return {"CSP_ImportEncryptionCart: " + what, [=] {
            const Placed placedPfx(pfx);
            const Placed placedPassword(password);
            EXPECT_EQ(CSP_ImportEncryptionCart(placedPfx.bytes(), pfxLen, placedPassword.text(),
                                               StringObject(provider)),
                      0);
          }};
}

// All rows fail with -1 and must leave serialOut as it was. The subject in the row with
// serialOutChars -1 is a well-formed one, so it is the length that is being tried there.
Row SerialBySubject(std::string what, TextArgument provider, TextArgument subject,
                    OutArgument serialOut, int32_t chars) {
  return {"CSP_GetCertSerialBySubject: " + what, [=] {
            const Placed placedProvider(provider);
            const Placed placedSubject(subject);
            const Placed out(serialOut);
            EXPECT_EQ(CSP_GetCertSerialBySubject(placedProvider.text(), placedSubject.text(),
                                                 out.text(), chars),
                      -1);
            EXPECT_TRUE(out.Untouched());
          }};
}

// The expected result is an argument because 1 does not mean that something was deleted. A
// provider that cannot be opened gives 0, but a scan that runs to its end without a match gives 1.
Row Delete(std::string what, std::optional<Wide> serial, std::optional<Wide> provider,
           int32_t expected) {
  return {"CSP_DellSignCart: " + what, [=] {
            EXPECT_EQ(CSP_DellSignCart(StringObject(serial), StringObject(provider)), expected);
          }};
}

TEST_F(BadInputs, PinAndContainers) {
  const Bytes pfx = ReadFixture("pki/brixholt-xchg-anna.pfx");
  ASSERT_FALSE(pfx.empty());
  // One byte less than the file, with the page where that byte would be. Trusting the lengths
  // inside the file over pfxLen would read into the page.
  const Bytes cut(pfx.begin(), pfx.end() - 1);
  const int32_t pfxLen = static_cast<int32_t>(pfx.size());
  const Wide enhanced = MS_ENHANCED_PROV_W;
  // A name that no installed provider should have. Import, SerialBySubject and Delete are each
  // tried with it, and report it as 0, -1 and 0.
  const Wide unknown = W("QLSign No Such Provider 9R");
  const std::size_t serialBytes = kSerialChars * sizeof(CSP_WCHAR);

  RunRows({
      Pin("no serial", NullText(), TextOf("1234")),
      Pin("no serial and no PIN", NullText(), NullText()),
      Pin("a serial that is only the start of one, at the page", TextOf("008F3A"), TextOf("1234")),
      Pin("a serial longer than the serial buffer", TextOf(LongSerial(2000)), TextOf("1234")),
      // The software provider's container takes no signature PIN; the PIN is read to its end.
      Pin("a long PIN at the page, for a container without PINs", TextOf(kAnnaSerial),
          TextOf(std::string(5000, '7'))),

      Import("no file, a length of 2000", NullBytes(), 2000, TextOf("Test-1234"), enhanced),
      Import("pfxLen -1", BytesOf(pfx), -1, TextOf("Test-1234"), enhanced),
      Import("pfxLen INT_MIN", BytesOf(pfx), INT_MIN, TextOf("Test-1234"), enhanced),
      Import("pfxLen 0", BytesOf(pfx), 0, TextOf("Test-1234"), enhanced),
      Import("the file one byte short, at the page", BytesOf(cut), pfxLen - 1, TextOf("Test-1234"),
             enhanced),
      Import("a wrong password at the page", BytesOf(pfx), pfxLen, TextOf("Test-12345"), enhanced),
      Import("a provider that does not exist", BytesOf(pfx, GuardSide::kBefore), pfxLen,
             TextOf("Test-1234", GuardSide::kBefore), unknown),
      Import("a string object without characters, a wrong password", BytesOf(pfx), pfxLen,
             TextOf("wrong"), std::nullopt),

      SerialBySubject("no subject", TextOf("Microsoft Enhanced Cryptographic Provider v1.0"),
                      NullText(), Out(serialBytes), kSerialChars),
      SerialBySubject("a provider that does not exist, at the page", WideTextOf(unknown),
                      TextOf(kBerndSubject), Out(serialBytes), kSerialChars),
      SerialBySubject("a subject no container holds, at the page", WideTextOf(enhanced),
                      TextOf(kUnmatched), Out(serialBytes), kSerialChars),
      SerialBySubject("serialOutChars -1", WideTextOf(enhanced), TextOf(kBerndSubject),
                      Out(serialBytes), -1),

      Delete("a provider that does not exist", W(kAnnaSerial), unknown, 0),
      // No container's certificate has an empty serial text: the scan deletes nothing.
      Delete("a serial string object without characters", std::nullopt, enhanced, 1),
  });
}

}  // namespace
}  // namespace qlsign::test
