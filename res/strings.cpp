// The string table, language 1041 (Japanese). The notice texts keep their line breaks as the
// two characters backslash and "n", which the main window turns into line breaks when it draws
// them; the proxy confirmation (180) holds a real line feed.
#include "res/resources.h"

#include "res/resource_ids.h"

namespace res {

const platform::ui::StringResource kStrings[] = {
    {171, L"pemo corvaneは2015年2月3日をもって、Windows XPで\\nご利用いただけなくなりました。"},
    {172, L"ペモ・コルヴァンをダウンロードしています。"},
    {173, L"ご利用の環境では Proxy (プロキシ) サーバの設定を行う必要があります。以下の情報を入力してください。"},
    {174, L"※設定情報について不明な場合はネットワーク管理者にご確認ください。"},
    {175, L"Proxy (プロキシ) 設定"},
    {176, L"サーバーアドレス："},
    {177, L"ポート番号："},
    {178, L"ID："},
    {179, L"パスワード："},
    {180, L"Proxy サーバの設定をしなければ ペモ・コルヴァン は正常に動作しません。\nProxy サーバ設定を行いますか？"},
    {181, L"Proxy サーバの認証情報に誤りがあります。"},
    {182, L"[エラーコード: %x] ペモ・コルヴァン のダウンロードに失敗しました。"},
    {183, L"ペモ・コルヴァン の整合性検証に失敗しました。"},
    {184, L"[エラーコード: %d] 原因不明のエラーが発生しました。"},
    {185, L"OK"},
    {186, L"キャンセル"},
    {187, L"はい"},
    {188, L"いいえ"},
    {189, L"詳細はこちら"},
    {190, L"pemo corvane は、2023年10月2日より、ご使用のパソコンでご利用いただけなくなりました。\\nインストールを中止します。\\n※「詳細はこちら」を押すとブラウザにて詳細を表示します。"},
    {191, L"2017年8月15日より、ご利用頂いておりますセキュリティ\\nツール「pemo corvane」は、Windows Vistaにて全ての機\\n能がご利用頂けなくなりました。"},
    {192, L"2017年8月15日より、ご利用頂いておりますセキュリティ\\nツール「pemo corvane」は、Windows8.0にて全ての機能が\\nご利用頂けなくなりました。"},
};

std::span<const platform::ui::StringResource> Strings() { return kStrings; }

}  // namespace res
