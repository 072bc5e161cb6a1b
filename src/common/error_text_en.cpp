// The English words of every failure code.
#include "common/error_text_tables.hpp"

namespace qaymora::error_text {

// Maps each failure code to its English text. Placeholders in braces, such as {seconds} or {host},
// are returned unfilled; the views point at string literals, so they stay valid for the whole run
// and need no copy.
std::string_view english(ErrorCode code) {
  switch (code) {
    case ErrorCode::DnsTimeout:
      return "DNS resolution timed out after {seconds} seconds";
    case ErrorCode::DnsFailed:
      return "Could not resolve the domain name “{host}”: {reason}";
    case ErrorCode::DnsNoAddress:
      return "“{host}” returned no IP address";
    case ErrorCode::ConnectTimeout:
      return "Connecting to {endpoint} timed out after {seconds} seconds";
    // Refused and other connection failures share one text; only {reason} tells them apart.
    case ErrorCode::ConnectRefused:
    case ErrorCode::ConnectFailed:
      return "Could not connect to {endpoint} — {reason}";
    // Cancellation has five texts: this one for a run cancelled before the site answered, and four
    // further down that name the stage reached, of which only the body stage carries a byte count.
    case ErrorCode::ProbeCancelled:
      return "The run was cancelled before the site answered, so nothing was measured";
    case ErrorCode::TlsUnverified:
      return "The TLS certificate failed verification: {reason}";
    case ErrorCode::TlsHandshakeFailed:
      return "The TLS handshake failed: {reason}";
    case ErrorCode::TlsError:
      return "TLS error: {reason}";
    // Unlike TlsUnverified, which gives the verification reason, this text says the probe ended
    // because no explicit override was asked for, and it takes no placeholder.
    case ErrorCode::ProbeStoppedByTls:
      return "The probe stopped: the TLS certificate failed verification and no explicit "
             "override was asked for";
    // Three sizes are named: bytes on the wire, bytes after decoding, and the cap, so the reader
    // sees which of the two reached the limit.
    case ErrorCode::BodyTruncated:
      return "The body was cut at the cap ({wireBytes} bytes on the wire, {bodyBytes} bytes "
             "decoded, limit {cap}) — a cut text is not analysed, because analysing part of a "
             "document judges elements that never arrived";
    case ErrorCode::CancelledBeforeSend:
      return "The run was cancelled before the request was sent";
    case ErrorCode::CancelledDuringTrip:
      return "The run was cancelled during the redirects";
    case ErrorCode::CancelledAwaitingResponse:
      return "The run was cancelled while waiting for the response";
    case ErrorCode::CancelledDuringBody:
      return "The run was cancelled while the body downloaded ({bytes} bytes arrived before "
             "the cancel)";
    // The bare CircuitOpen text names no status; the three after it take {status} and {url} and
    // differ only in the cause in brackets.
    case ErrorCode::CircuitOpen:
      return "The circuit breaker is open: the host rate-limited or refused us";
    case ErrorCode::CircuitOpenRateLimited:
      return "The host answered {status} at {url} (rate limiting)";
    case ErrorCode::CircuitOpenForbidden:
      return "The host answered {status} at {url} (explicit refusal)";
    case ErrorCode::CircuitOpenUnavailable:
      return "The host answered {status} at {url} (unavailable with Retry-After)";
    // The same words as EndpointUnsupportedScheme further down; the codes stay distinct while the
    // reader sees one text.
    case ErrorCode::UnsupportedScheme:
      return "Unsupported scheme “{scheme}” — only http and https are supported";
    case ErrorCode::NoHost:
      return "The address has no domain name";
    // Two robots.txt texts: this one when the governing pattern is known and quoted, the next when
    // it is not; both say the request was never sent.
    case ErrorCode::RobotsDisallowed:
      return "robots.txt on {host} disallows “{path}” — governing pattern “{pattern}”, so the "
             "request was never sent";
    case ErrorCode::RobotsDisallowedUnknownPattern:
      return "robots.txt on {host} disallows “{path}” — governing pattern unknown, so the "
             "request was never sent";
    // {addresses} lists what {host} resolved to, shown beside the {url} the move aimed at.
    case ErrorCode::PrivateAddress:
      return "Stopped the move to {url}: {host} resolves to a restricted address ({addresses}) "
             "outside the authorised target, so it is not followed implicitly";
    case ErrorCode::HttpClientFailed:
      return "Could not build the HTTP client: {reason}";
    case ErrorCode::RequestFailed:
      return "The request could not be sent or answered: {reason}";
    case ErrorCode::RedirectWithoutLocation:
      return "A redirect response without a Location header";
    case ErrorCode::InvalidLocation:
      return "Invalid Location header “{location}”: {reason}";
    case ErrorCode::TooManyRedirects:
      return "Redirects went past the limit ({max}) — last address: {url}";
    case ErrorCode::BodyDownloadFailed:
      return "Could not download the body: {reason}";
    // {token} is the encoding the server used and {accepted} the ones the request offered, so the
    // text shows the mismatch that left the body unanalysed.
    case ErrorCode::UnknownContentEncoding:
      return "Content encoding not decoded: {token} — we asked for {accepted} only, and a "
             "compressed body is not analysed";
    case ErrorCode::ContentDecodeFailed:
      return "The server declared the encoding “{token}” and decoding it failed: {reason} — a "
             "body whose bytes are in doubt is not analysed";
    case ErrorCode::InternalFault:
      return "Internal fault: {reason}";
    case ErrorCode::FileReadFailed:
      return "Could not read {path}: {reason}";
    case ErrorCode::ImportExtensionRefused:
      return "Extension not allowed for an import: .{extension} — a data bundle is a JSON file";
    // BundleTooLarge and BundleTooDeep name the measured value and the cap, so the reader sees how
    // far over the file went; BundleValueTooLong and BundleSettingsTooLarge name only the cap.
    case ErrorCode::BundleTooLarge:
      return "The bundle file is {size} bytes and the cap is {cap} — a file this large is not "
             "read as a bundle";
    case ErrorCode::BundleTooDeep:
      return "The bundle file nests {depth} levels deep and the cap is {cap} — a file this deep "
             "is not read as a bundle";
    case ErrorCode::BundleNotJson:
      return "The bundle file is not valid JSON: {reason}";
    case ErrorCode::BundleNotObject:
      return "The bundle file is not an object at its top level";
    case ErrorCode::BundleValueTooLong:
      return "The bundle file holds a single value longer than {cap} bytes — a value this long "
             "is not read as part of a bundle";
    case ErrorCode::BundleSettingsTooLarge:
      return "“settings” in the bundle is larger than {cap} bytes — settings this large are not "
             "read as part of a bundle";
    case ErrorCode::BundleChangedDuringImport:
      return "The bundle file {path} changed during the import — nothing from it was written";
    // From here most database texts take a single {detail} after a phrase naming the step that
    // failed, so each step has its own text; DatabaseFolderFailed takes {path} and {reason}
    // instead.
    case ErrorCode::DatabaseOpenFailed:
      return "Could not open the database {path}: {detail}";
    case ErrorCode::DatabaseFolderFailed:
      return "Could not create {path}: {reason}";
    case ErrorCode::DatabaseSchemaFailed:
      return "Creating the schema: {detail}";
    case ErrorCode::DbBindValue:
      return "Binding a value to the query: {detail}";
    case ErrorCode::DbCheckTable:
      return "Checking that the table exists: {detail}";
    case ErrorCode::DbCheckSchema:
      return "Checking that the schema is complete: {detail}";
    case ErrorCode::DbReadVersion:
      return "Reading the schema version: {detail}";
    case ErrorCode::DbWriteVersion:
      return "Writing the schema version: {detail}";
    case ErrorCode::DbUpdateVersion:
      return "Updating the schema version: {detail}";
    case ErrorCode::DbPrepareQuery:
      return "Preparing the query: {detail}";
    case ErrorCode::DbCountResults:
      return "Counting the results: {detail}";
    case ErrorCode::DbListResults:
      return "Listing the results: {detail}";
    case ErrorCode::DbReadHistoryRow:
      return "Reading a row of the history: {detail}";
    case ErrorCode::DbSaveResult:
      return "Saving the result: {detail}";
    case ErrorCode::DbOpenResult:
      return "Opening the result: {detail}";
    case ErrorCode::DbDeleteResult:
      return "Deleting the result: {detail}";
    case ErrorCode::DbPrepareSettings:
      return "Preparing to read the settings: {detail}";
    case ErrorCode::DbListSettings:
      return "Listing the settings: {detail}";
    case ErrorCode::DbReadSetting:
      return "Reading the setting: {detail}";
    case ErrorCode::DbReadSettingValue:
      return "Reading a setting: {detail}";
    case ErrorCode::DbWriteSetting:
      return "Writing the setting: {detail}";
    case ErrorCode::DbPrepareExport:
      return "Preparing the export: {detail}";
    case ErrorCode::DbExportResults:
      return "Exporting the results: {detail}";
    case ErrorCode::DbReadExportRow:
      return "Reading a row for the export: {detail}";
    case ErrorCode::DbReadErased:
      return "Reading what will be erased: {detail}";
    case ErrorCode::DbBeginImport:
      return "Starting the import transaction: {detail}";
    case ErrorCode::DbClearResults:
      return "Clearing the results before the import: {detail}";
    case ErrorCode::DbClearSettings:
      return "Clearing the settings before the import: {detail}";
    case ErrorCode::DbCommitImport:
      return "Committing the import transaction: {detail}";
    case ErrorCode::DbBeginMerge:
      return "Starting the merge transaction: {detail}";
    case ErrorCode::DbFindDuplicate:
      return "Looking for a result already stored: {detail}";
    case ErrorCode::DbCommitMerge:
      return "Committing the merge transaction: {detail}";
    case ErrorCode::DbReadDomainResults:
      return "Reading a domain's results: {detail}";
    case ErrorCode::DbReadRescueRow:
      return "Reading a row for the rescue: {detail}";
    // These two notes begin in lower case and take no placeholder, unlike the texts around them;
    // the damaged note names the command that rescues readable results into a bundle.
    case ErrorCode::DbReadOnlyNote:
      return "the database is open for reading only because the data folder or its file does "
             "not accept writing; viewing and exporting work, saving does not";
    case ErrorCode::DbDamagedNote:
      return "the database file is damaged; to rescue every result that can still be read into "
             "a bundle: qaymora backup --rescue";
    // The command texts are lower case and set names in backquotes, unlike the sentence-style
    // texts above them.
    case ErrorCode::UnknownCommand:
      return "command {command} not found";
    case ErrorCode::ArgsNotObject:
      return "invalid args for command `{command}`: {reason}";
    case ErrorCode::MissingKey:
      return "command {command} missing required key {key}";
    case ErrorCode::InvalidArgument:
      return "invalid args `{key}` for command `{command}`: {reason}";
    case ErrorCode::CommandFault:
      return "Internal fault in the application: {reason}";
    case ErrorCode::CommandFaultUnknown:
      return "Unknown internal fault in the application";
    case ErrorCode::EndpointInvalidAddress:
      return "Invalid address “{url}”: {reason}";
    case ErrorCode::EndpointUnsupportedScheme:
      return "Unsupported scheme “{scheme}” — only http and https are supported";
    // A redirect is reported as a failure here with its status and target, and an over-cap body
    // below is dropped rather than kept in part.
    case ErrorCode::EndpointRedirected:
      return "The server answered with a redirect ({status}) to “{location}”, and a redirect "
             "counts as a failure here";
    case ErrorCode::EndpointNoAnswer:
      return "No answer arrived";
    case ErrorCode::EndpointStatus:
      return "The server answered with status {status}";
    case ErrorCode::EndpointOverCap:
      return "The body went past the cap ({cap} bytes) and was dropped";
    case ErrorCode::ChannelNotJson:
      return "What arrived is not JSON: {reason}";
    case ErrorCode::ChannelContractMismatch:
      return "The channel file does not match its contract";
    // The manifest checks each have their own text, so a failure names the one field at fault;
    // ManifestBadSize asks for a positive integer.
    case ErrorCode::UpdateCheckFailed:
      return "Could not reach the update manifest: {cause}";
    case ErrorCode::UpdateCurrentVersionInvalid:
      return "The application's version “{version}” is not a semantic version";
    case ErrorCode::ManifestNotJson:
      return "The update manifest is not JSON: {reason}";
    case ErrorCode::ManifestNotObject:
      return "The update manifest is not an object";
    case ErrorCode::ManifestNoVersion:
      return "The update manifest has no valid semantic version";
    case ErrorCode::ManifestNoPackageUrl:
      return "The update manifest has no http or https address for the package";
    case ErrorCode::ManifestBadSignatureUrl:
      return "The signature address in the update manifest is not http or https";
    case ErrorCode::ManifestBadSize:
      return "The package size in the update manifest is not an acceptable positive integer";
  }
  // Reached only by a value that matches no case above, for example one cast from an integer; the
  // result is then an empty view.
  return {};
}

}  // namespace qaymora::error_text
