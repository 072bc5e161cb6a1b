// The Arabic words of every failure code. Where a stored record keeps a failure's text, this is
// that text, byte for byte.
#include "common/error_text_tables.hpp"

namespace qaymora::error_text {

// Returns the fixed Arabic template for a code. The {name} marks in each case are the parameter
// names its callers must supply, because errorText silently drops any mark that finds no
// parameter. fetchLive calls errorText with "ar", so its detail text comes from this catalogue.
std::string_view arabic(ErrorCode code) {
  // There is no default label, so a code added to the list without a case here skips the switch
  // and reaches the return after it.
  switch (code) {
    case ErrorCode::DnsTimeout:
      return "انتهت مهلة تحليل DNS بعد {seconds} ثانية";
    case ErrorCode::DnsFailed:
      return "تعذّر تحليل اسم النطاق «{host}»: {reason}";
    case ErrorCode::DnsNoAddress:
      return "لم يُعد «{host}» أي عنوان IP";
    case ErrorCode::ConnectTimeout:
      // Takes two parameters, {endpoint} and {seconds}; the seconds value arrives as an already
      // formatted string.
      return "انتهت مهلة الاتصال بـ {endpoint} بعد {seconds} ثانية";
    case ErrorCode::ConnectRefused:
    // ConnectRefused falls through to ConnectFailed's template, so both render the same words and
    // differ only in the code carried on the wire.
    case ErrorCode::ConnectFailed:
      return "تعذّر الاتصال بـ {endpoint} — {reason}";
    case ErrorCode::ProbeCancelled:
      // ProbeCancelled has no marks, so only a note parameter can add anything to its text.
      return "أُلغي التشغيل قبل أن يجيب الموقع، فلم يُقَس شيء";
    case ErrorCode::TlsUnverified:
      return "شهادة TLS لم تجتز التحقّق: {reason}";
    case ErrorCode::TlsHandshakeFailed:
      return "فشلت مصافحة TLS: {reason}";
    case ErrorCode::TlsError:
      return "خطأ TLS: {reason}";
    case ErrorCode::ProbeStoppedByTls:
      return "أُوقف السبر: شهادة TLS لم تجتز التحقّق، ولم يُطلب التجاوز الصريح";
    // Adjacent string literals join into one template with three numeric marks: {wireBytes},
    // {bodyBytes} and {cap}.
    case ErrorCode::BodyTruncated:
      return "اقتُطع المتن عند السقف ({wireBytes} بايت على السلك، و{bodyBytes} بايت بعد فكّ "
             "الترميز، والحدّ {cap}) — والنصّ المبتور لا يُحلَّل لأن تحليلاً على جزءٍ من المستند "
             "يحكم على عناصر لم تصل";
    case ErrorCode::CancelledBeforeSend:
      return "أُلغي التشغيل قبل إرسال الطلب";
    case ErrorCode::CancelledDuringTrip:
      return "أُلغي التشغيل أثناء الرحلة";
    case ErrorCode::CancelledAwaitingResponse:
      return "أُلغي التشغيل أثناء انتظار الاستجابة";
    case ErrorCode::CancelledDuringBody:
      return "أُلغي التشغيل أثناء تنزيل المتن (وصل {bytes} بايت قبل الإلغاء)";
    case ErrorCode::CircuitOpen:
      return "القاطع مفتوح: المضيف حدّنا أو رفضنا";
    case ErrorCode::CircuitOpenRateLimited:
      return "المضيف ردّ بـ{status} على {url} (تحديد معدل)";
    case ErrorCode::CircuitOpenForbidden:
      return "المضيف ردّ بـ{status} على {url} (رفض صريح)";
    case ErrorCode::CircuitOpenUnavailable:
      return "المضيف ردّ بـ{status} على {url} (غير متاح مع Retry-After)";
    case ErrorCode::UnsupportedScheme:
      return "مخطط غير مدعوم «{scheme}» — المدعوم http و https فقط";
    case ErrorCode::NoHost:
      return "الرابط بلا اسم نطاق";
    case ErrorCode::RobotsDisallowed:
      return "robots.txt على {host} يمنع «{path}» — النمط الحاكم «{pattern}»، فلم يُرسل الطلب "
             "أصلاً";
    // This repeats the RobotsDisallowed sentence with fixed words where {pattern} would stand, so
    // callers supply only {host} and {path}.
    case ErrorCode::RobotsDisallowedUnknownPattern:
      return "robots.txt على {host} يمنع «{path}» — النمط الحاكم «(لم يُعرف)»، فلم يُرسل الطلب "
             "أصلاً";
    case ErrorCode::PrivateAddress:
      return "أُوقف الانتقال إلى {url}: \u200F{host} يحلّ إلى عنوان مقصور ({addresses}) وهو خارج "
             "الهدف المأذون، فلا نتبعه ضمنياً";
    case ErrorCode::HttpClientFailed:
      return "تعذّر بناء عميل HTTP: {reason}";
    case ErrorCode::RequestFailed:
      // RequestFailed, and InternalFault below, consist of {reason} alone, so the entire text
      // comes from the caller's parameter.
      return "{reason}";
    case ErrorCode::RedirectWithoutLocation:
      return "استجابة تحويل بلا ترويسة Location";
    case ErrorCode::InvalidLocation:
      return "ترويسة Location غير صالحة «{location}»: {reason}";
    case ErrorCode::TooManyRedirects:
      return "تجاوز عدد إعادة التوجيه الحدّ الأقصى ({max}) — آخر رابط: {url}";
    case ErrorCode::BodyDownloadFailed:
      return "تعذّر تنزيل المتن: {reason}";
    case ErrorCode::UnknownContentEncoding:
      // Takes {token}, the encoding received, and {accepted}, the encodings that were requested.
      return "ترميز محتوى لم نفكّه: {token} — طلبنا {accepted} فقط، والمتن مضغوط فلا يُحلَّل";
    case ErrorCode::ContentDecodeFailed:
      return "أعلن الخادم ترميز «{token}» وفشل فكّه: {reason} — فلا نُحلّل متناً نشكّ في بايتاته";
    case ErrorCode::InternalFault:
      return "{reason}";
    case ErrorCode::FileReadFailed:
      return "تعذّرت قراءة {path}: {reason}";
    case ErrorCode::ImportExtensionRefused:
      // A literal dot comes before {extension}, so the parameter is expected without its own dot.
      return "امتداد غير مسموح للاستيراد: .{extension} — حزمة البيانات ملفّ JSON";
    case ErrorCode::BundleTooLarge:
      return "ملفّ الحزمة {size} بايت والسقف {cap} — لا يُقرأ ملفٌّ بهذا الحجم ظنّاً أنه حزمة";
    case ErrorCode::BundleTooDeep:
      return "ملفّ الحزمة متداخلٌ إلى عمق {depth} والسقف {cap} — لا يُقرأ ملفٌّ بهذا العمق ظنّاً "
             "أنه حزمة";
    case ErrorCode::BundleNotJson:
      return "ملفّ الحزمة ليس JSON صالحاً: {reason}";
    case ErrorCode::BundleNotObject:
      return "ملفّ الحزمة ليس كائناً في أعلى مستواه";
    case ErrorCode::BundleValueTooLong:
      return "ملفّ الحزمة يحمل قيمةً واحدة أطول من {cap} بايت — لا تُقرأ قيمةٌ بهذا الطول ظنّاً "
             "أنها من حزمة";
    case ErrorCode::BundleSettingsTooLarge:
      return "«settings» في الحزمة أكبر من {cap} بايت — لا تُقرأ إعداداتٌ بهذا الحجم ظنّاً أنها "
             "من حزمة";
    case ErrorCode::BundleChangedDuringImport:
      return "تغيّر ملفّ الحزمة {path} أثناء الاستيراد — لم يُكتب منه شيء";
    case ErrorCode::DatabaseOpenFailed:
      return "تعذّر فتح قاعدة البيانات {path}: {detail}";
    case ErrorCode::DatabaseFolderFailed:
      return "تعذّر إنشاء {path}: {reason}";
    case ErrorCode::DatabaseSchemaFailed:
      return "إنشاء المخطط: {detail}";
    case ErrorCode::DbBindValue:
      return "ربط قيمة بالاستعلام: {detail}";
    case ErrorCode::DbCheckTable:
      return "فحص وجود الجدول: {detail}";
    case ErrorCode::DbCheckSchema:
      return "فحص اكتمال المخطط: {detail}";
    case ErrorCode::DbReadVersion:
      return "قراءة إصدار المخطط: {detail}";
    case ErrorCode::DbWriteVersion:
      return "كتابة إصدار المخطط: {detail}";
    case ErrorCode::DbUpdateVersion:
      return "تحديث إصدار المخطط: {detail}";
    case ErrorCode::DbPrepareQuery:
      return "تحضير الاستعلام: {detail}";
    case ErrorCode::DbCountResults:
      return "عدّ النتائج: {detail}";
    case ErrorCode::DbListResults:
      return "سرد النتائج: {detail}";
    case ErrorCode::DbReadHistoryRow:
      return "قراءة صف من السجل: {detail}";
    case ErrorCode::DbSaveResult:
      return "حفظ النتيجة: {detail}";
    case ErrorCode::DbOpenResult:
      return "فتح النتيجة: {detail}";
    case ErrorCode::DbDeleteResult:
      return "حذف النتيجة: {detail}";
    case ErrorCode::DbPrepareSettings:
      return "تحضير قراءة الإعدادات: {detail}";
    case ErrorCode::DbListSettings:
      return "سرد الإعدادات: {detail}";
    case ErrorCode::DbReadSetting:
      return "قراءة الإعداد: {detail}";
    case ErrorCode::DbReadSettingValue:
      return "قراءة إعداد: {detail}";
    case ErrorCode::DbWriteSetting:
      return "كتابة الإعداد: {detail}";
    case ErrorCode::DbPrepareExport:
      return "تحضير التصدير: {detail}";
    case ErrorCode::DbExportResults:
      return "تصدير النتائج: {detail}";
    case ErrorCode::DbReadExportRow:
      return "قراءة صف للتصدير: {detail}";
    case ErrorCode::DbReadErased:
      return "قراءة ما سيُمحى: {detail}";
    case ErrorCode::DbBeginImport:
      return "بدء معاملة الاستيراد: {detail}";
    case ErrorCode::DbClearResults:
      return "تفريغ النتائج قبل الاستيراد: {detail}";
    case ErrorCode::DbClearSettings:
      return "تفريغ الإعدادات قبل الاستيراد: {detail}";
    case ErrorCode::DbCommitImport:
      return "التزام معاملة الاستيراد: {detail}";
    case ErrorCode::DbBeginMerge:
      return "بدء معاملة الدمج: {detail}";
    case ErrorCode::DbFindDuplicate:
      return "البحث عن نتيجة مكرّرة: {detail}";
    case ErrorCode::DbCommitMerge:
      return "التزام معاملة الدمج: {detail}";
    case ErrorCode::DbReadDomainResults:
      return "قراءة نتائج النطاق: {detail}";
    case ErrorCode::DbReadRescueRow:
      return "قراءة صف للإنقاذ: {detail}";
    case ErrorCode::DbReadOnlyNote:
      // DbReadOnlyNote and DbDamagedNote have no marks. errorText appends them after a dash when
      // their wire names appear as the value of another error's note parameter.
      return "قاعدة البيانات مفتوحة للقراءة فقط لأن مجلد البيانات أو ملفّها لا يقبل الكتابة؛ العرض "
             "والتصدير يعملان، والحفظ لا";
    case ErrorCode::DbDamagedNote:
      return "ملفّ قاعدة البيانات تالف؛ لإنقاذ كل نتيجة ما زالت تُقرأ إلى حزمة: qaymora backup "
             "--rescue";
    case ErrorCode::UnknownCommand:
      return "الأمر «{command}» غير معروف";
    case ErrorCode::ArgsNotObject:
      return "وسائط الأمر «{command}» ليست كائناً: {reason}";
    case ErrorCode::MissingKey:
      return "ينقص الأمرَ «{command}» الوسيطُ المطلوب «{key}»";
    case ErrorCode::InvalidArgument:
      return "الوسيط «{key}» للأمر «{command}» غير صالح: {reason}";
    case ErrorCode::CommandFault:
      return "خطأ داخلي في التطبيق: {reason}";
    case ErrorCode::CommandFaultUnknown:
      return "خطأ داخلي غير معروف في التطبيق";
    case ErrorCode::EndpointInvalidAddress:
      return "عنوانٌ غير صالح «{url}»: {reason}";
    case ErrorCode::EndpointUnsupportedScheme:
      // Same sentence as UnsupportedScheme, but under a separate code in the Channel area, so
      // endpoint failures keep their own wire name.
      return "مخطط غير مدعوم «{scheme}» — المدعوم http و https فقط";
    case ErrorCode::EndpointRedirected:
      // Takes {status} and {location} from the redirect response, which counts as a failure for
      // endpoint fetches.
      return "أجاب الخادم بتحويلٍ ({status}) إلى «{location}»، والتحويل هنا يُعدّ إخفاقاً";
    case ErrorCode::EndpointNoAnswer:
      return "لم يصل ردّ";
    case ErrorCode::EndpointStatus:
      return "أجاب الخادم بالحالة {status}";
    case ErrorCode::EndpointOverCap:
      return "تجاوز المتن السقف ({cap} بايتاً) فتُرك";
    case ErrorCode::ChannelNotJson:
      // fetchLive fills {reason} with the JSON parser's message. ChannelContractMismatch, below,
      // takes no parameters, so its text never says which part of the contract failed.
      return "ما وصل ليس JSON: {reason}";
    case ErrorCode::ChannelContractMismatch:
      return "ملف القناة لا يطابق عقدها";
    case ErrorCode::UpdateCheckFailed:
      // The only template with {cause}: its text embeds the wrapped error, rendered in the same
      // language by errorText.
      return "تعذّر الوصول إلى بيان التحديث: {cause}";
    case ErrorCode::UpdateCurrentVersionInvalid:
      return "رقم إصدار التطبيق «{version}» ليس إصداراً دلالياً";
    case ErrorCode::ManifestNotJson:
      return "بيان التحديث ليس JSON: {reason}";
    case ErrorCode::ManifestNotObject:
      return "بيان التحديث ليس كائناً";
    case ErrorCode::ManifestNoVersion:
      return "بيان التحديث بلا رقم إصدارٍ دلاليٍّ صالح";
    case ErrorCode::ManifestNoPackageUrl:
      return "بيان التحديث بلا رابط http أو https للحزمة";
    case ErrorCode::ManifestBadSignatureUrl:
      return "رابط التوقيع في بيان التحديث ليس http أو https";
    case ErrorCode::ManifestBadSize:
      return "حجم الحزمة في بيان التحديث ليس عدداً صحيحاً موجباً مقبولاً";
  }
  // Reached only for a value that is not one of the listed enumerators, since every listed code
  // returns inside the switch.
  return {};
}

}  // namespace qaymora::error_text
