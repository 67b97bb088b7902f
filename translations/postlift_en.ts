<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja_JP">
<context>
    <name>DebugForm</name>
    <message>
        <location filename="../src/ui/debug_form.ui" line="8"/>
        <source>ステータス履歴</source>
        <translation>Status history</translation>
    </message>
</context>
<context>
    <name>FileListModel</name>
    <message>
        <location filename="../src/ui/file_list_model.cpp" line="15"/>
        <source>件名</source>
        <translation>Subject</translation>
    </message>
    <message>
        <location filename="../src/ui/file_list_model.cpp" line="15"/>
        <source>送信元/送信先</source>
        <translation>From/To</translation>
    </message>
    <message>
        <location filename="../src/ui/file_list_model.cpp" line="16"/>
        <source>日付</source>
        <translation>Date</translation>
    </message>
    <message>
        <location filename="../src/ui/file_list_model.cpp" line="16"/>
        <source>送信先ラベル</source>
        <translation>Label</translation>
    </message>
    <message>
        <location filename="../src/ui/file_list_model.cpp" line="17"/>
        <source>ファイル名</source>
        <translation>File name</translation>
    </message>
    <message>
        <location filename="../src/ui/file_list_model.cpp" line="17"/>
        <source>サイズ</source>
        <translation>Size</translation>
    </message>
    <message>
        <location filename="../src/ui/file_list_model.cpp" line="18"/>
        <source>状態</source>
        <translation>State</translation>
    </message>
</context>
<context>
    <name>FilterSetupForm</name>
    <message>
        <location filename="../src/ui/filter_setup_form.ui" line="5"/>
        <source>フィルタ設定</source>
        <translation>Filters</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_form.ui" line="9"/>
        <source>フィルタ(&amp;F):</source>
        <translation>&amp;Filters:</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_form.ui" line="24"/>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_form.ui" line="27"/>
        <source>対象</source>
        <translation>Applies to</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_form.ui" line="30"/>
        <source>状態</source>
        <translation>State</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_form.ui" line="38"/>
        <source>編集(&amp;E)</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_form.ui" line="44"/>
        <source>下へ(&amp;D)</source>
        <translation>Move &amp;down</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_form.ui" line="50"/>
        <source>上へ(&amp;U)</source>
        <translation>Move &amp;up</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_form.ui" line="61"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_form.ui" line="67"/>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_form.cpp" line="45"/>
        <source>追加(&amp;A)...</source>
        <translation>&amp;Add...</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_form.cpp" line="46"/>
        <source>編集(&amp;E)...</source>
        <translation>&amp;Edit...</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_form.cpp" line="47"/>
        <source>削除(&amp;D)...</source>
        <translation>&amp;Delete...</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_form.cpp" line="85"/>
        <source>無効</source>
        <translation>Off</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_form.cpp" line="141"/>
        <source>フィルタファイルを読み込めませんでした
(%1)</source>
        <translation>The filter file could not be read
(%1)</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_form.cpp" line="150"/>
        <source>フィルタファイルを保存できませんでした
(%1)</source>
        <translation>The filter file could not be saved
(%1)</translation>
    </message>
</context>
<context>
    <name>FilterSetupSubForm</name>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="10"/>
        <source>名称(&amp;C):</source>
        <translation>&amp;Caption:</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="20"/>
        <source>有効(&amp;E)</source>
        <translation>&amp;Enabled</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="26"/>
        <source>送信先ラベル(&amp;L):</source>
        <translation>Target &amp;label:</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="37"/>
        <source>参照(&amp;R)</source>
        <translation>B&amp;rowse</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="44"/>
        <source>対象メール(&amp;M):</source>
        <translation>&amp;Mail:</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="54"/>
        <source>全て</source>
        <translation>All</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="57"/>
        <source>受信メール</source>
        <translation>Received mail</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="60"/>
        <source>送信メール</source>
        <translation>Sent mail</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="66"/>
        <source>対象項目(&amp;T):</source>
        <translation>&amp;Field:</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="76"/>
        <source>To</source>
        <translation>To</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="79"/>
        <source>Cc</source>
        <translation>Cc</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="82"/>
        <source>Bcc</source>
        <translation>Bcc</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="85"/>
        <source>To,Cc,Bcc</source>
        <translation>To,Cc,Bcc</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="88"/>
        <source>From</source>
        <translation>From</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="91"/>
        <source>Subject</source>
        <translation>Subject</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="97"/>
        <source>検索文字列(&amp;F):</source>
        <translation>&amp;Find:</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="108"/>
        <source>マッチング(&amp;A):</source>
        <translation>M&amp;atch:</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="118"/>
        <source>と同じ</source>
        <translation>is</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="121"/>
        <source>を含む</source>
        <translation>contains</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="124"/>
        <source>を含まない</source>
        <translation>does not contain</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="130"/>
        <source>対象項目のアドレスをグループに変換(&amp;G)</source>
        <translation>Match the field&apos;s addresses by their contact &amp;group</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="150"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.ui" line="156"/>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.cpp" line="78"/>
        <source> - フィルタ編集</source>
        <translation> - Edit filter</translation>
    </message>
    <message>
        <location filename="../src/ui/filter_setup_sub_form.cpp" line="95"/>
        <source>ラベルリストの更新(&amp;U)</source>
        <translation>&amp;Update the label list</translation>
    </message>
</context>
<context>
    <name>FtpConnectForm</name>
    <message>
        <location filename="../src/ui/ftp_connect_form.ui" line="5"/>
        <source>FTP接続</source>
        <translation>FTP connection</translation>
    </message>
    <message>
        <location filename="../src/ui/ftp_connect_form.ui" line="12"/>
        <source>ホスト(&amp;H):</source>
        <translation>&amp;Host:</translation>
    </message>
    <message>
        <location filename="../src/ui/ftp_connect_form.ui" line="18"/>
        <source>ポート(&amp;P):</source>
        <translation>&amp;Port:</translation>
    </message>
    <message>
        <location filename="../src/ui/ftp_connect_form.ui" line="36"/>
        <source>パッシブモード(&amp;S)</source>
        <translation>Pa&amp;ssive mode</translation>
    </message>
    <message>
        <location filename="../src/ui/ftp_connect_form.ui" line="41"/>
        <source>アカウント(&amp;A):</source>
        <translation>&amp;Account:</translation>
    </message>
    <message>
        <location filename="../src/ui/ftp_connect_form.ui" line="47"/>
        <source>パスワード(&amp;W):</source>
        <translation>Pass&amp;word:</translation>
    </message>
    <message>
        <location filename="../src/ui/ftp_connect_form.ui" line="70"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../src/ui/ftp_connect_form.ui" line="76"/>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>ListForm</name>
    <message>
        <location filename="../src/ui/list_form.ui" line="64"/>
        <source>ファイル(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="68"/>
        <source>処理(&amp;E)</source>
        <translation>&amp;Run</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="77"/>
        <source>オプション(&amp;O)</source>
        <translation>&amp;Options</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="84"/>
        <source>&amp;Debug</source>
        <translation>&amp;Debug</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="95"/>
        <source>終了(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="96"/>
        <source>File</source>
        <translation>File</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="99"/>
        <source>開始(&amp;S)</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="100"/>
        <source>F9</source>
        <translation>F9</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="101"/>
        <location filename="../src/ui/list_form.ui" line="106"/>
        <source>Imap</source>
        <translation>Imap</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="104"/>
        <source>停止(&amp;T)</source>
        <translation>S&amp;top</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="105"/>
        <source>Shift+F9</source>
        <translation>Shift+F9</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="109"/>
        <source>設定(&amp;E)...</source>
        <translation>S&amp;ettings...</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="110"/>
        <source>F11</source>
        <translation>F11</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="111"/>
        <location filename="../src/ui/list_form.ui" line="116"/>
        <location filename="../src/ui/list_form.ui" line="130"/>
        <source>Setup</source>
        <translation>Setup</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="114"/>
        <source>フィルタ設定(&amp;F)..</source>
        <translation>&amp;Filters..</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="115"/>
        <source>Ctrl+F11</source>
        <translation>Ctrl+F11</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="119"/>
        <source>リスト更新(&amp;R)</source>
        <translation>&amp;Reload list</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="120"/>
        <source>F5</source>
        <translation>F5</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="121"/>
        <location filename="../src/ui/list_form.ui" line="126"/>
        <source>View</source>
        <translation>View</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="125"/>
        <source>起動時にリストを更新(&amp;S)</source>
        <translation>Reload the list at &amp;start</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="129"/>
        <source>ステータス履歴(&amp;L)</source>
        <translation>Status history (&amp;L)</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="133"/>
        <source>Open &amp;ExecFolder</source>
        <translation>Open &amp;ExecFolder</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="134"/>
        <location filename="../src/ui/list_form.ui" line="138"/>
        <source>Debug</source>
        <translation>Debug</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.ui" line="137"/>
        <source>Open &amp;TempFolder</source>
        <translation>Open &amp;TempFolder</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.cpp" line="57"/>
        <source>処理中</source>
        <translation>Uploading</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.cpp" line="263"/>
        <source>実行に必要なライブラリ(OpenSSL (libssl) と信頼済み証明書)が見つかりません
サポートサイトと実行フォルダを開きますか?</source>
        <translation>The libraries the program needs (OpenSSL (libssl) and trusted certificates) were not found
Open the support page and the program&apos;s folder?</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.cpp" line="277"/>
        <source>処理を中断しています...</source>
        <translation>Stopping...</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.cpp" line="312"/>
        <source>設定を保存できませんでした
(%1)</source>
        <translation>The settings could not be saved
(%1)</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.cpp" line="328"/>
        <source>%1 アイテム</source>
        <translation>%1 items</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.cpp" line="330"/>
        <source>%1/%2 アイテム</source>
        <translation>%1/%2 items</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.cpp" line="345"/>
        <source> (%1日)</source>
        <translation> (%1 days)</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.cpp" line="348"/>
        <source>%1 は1日に約500 MBまで受け付けます</source>
        <translation>%1 takes about 500 MB a day</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.cpp" line="383"/>
        <source>ラベル不明</source>
        <translation>No such label</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.cpp" line="386"/>
        <source>失敗</source>
        <translation>Failed</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.cpp" line="396"/>
        <source>完了</source>
        <translation>Done</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.cpp" line="439"/>
        <source>アップロードの再開を取りやめました</source>
        <translation>The upload will not go on by itself</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.cpp" line="446"/>
        <source>アップロード処理を中断しています...</source>
        <translation>Stopping the upload...</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.cpp" line="450"/>
        <source>一覧取得処理を中断しています...</source>
        <translation>Stopping the listing...</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.cpp" line="457"/>
        <source>アップロード結果 - 完了 %1件, サーバーにあり %2件, 失敗 %3件, 未処理 %4件</source>
        <translation>Upload result - done %1, already on the server %2, failed %3, not reached %4</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.cpp" line="462"/>
        <source>アップロード結果 - 失敗 &quot;%1&quot; %2</source>
        <translation>Upload result - failed &quot;%1&quot; %2</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.cpp" line="476"/>
        <source>%1 にアップロードを再開します</source>
        <translation>The upload goes on at %1</translation>
    </message>
    <message>
        <location filename="../src/ui/list_form.cpp" line="507"/>
        <source>  %1/s  残り %2:%3</source>
        <translation>  %1/s  %2:%3 left</translation>
    </message>
</context>
<context>
    <name>OAuth2Form</name>
    <message>
        <location filename="../src/ui/oauth2_form.ui" line="5"/>
        <source>Google認証</source>
        <translation>Google sign-in</translation>
    </message>
    <message>
        <location filename="../src/ui/oauth2_form.ui" line="12"/>
        <source>認証&amp;URLを標準ブラウザで開く</source>
        <translation>Open the sign-in &amp;URL in the browser</translation>
    </message>
    <message>
        <location filename="../src/ui/oauth2_form.ui" line="18"/>
        <source>認証U&amp;RLをコピー</source>
        <translation>Copy the sign-in U&amp;RL</translation>
    </message>
    <message>
        <location filename="../src/ui/oauth2_form.ui" line="26"/>
        <source>&amp;URL:</source>
        <translation>&amp;URL:</translation>
    </message>
    <message>
        <location filename="../src/ui/oauth2_form.ui" line="39"/>
        <source>ブラウザで表示されたコード(&amp;C):</source>
        <translation>The &amp;code the browser showed:</translation>
    </message>
    <message>
        <location filename="../src/ui/oauth2_form.ui" line="57"/>
        <source>貼り付け(&amp;P)</source>
        <translation>&amp;Paste</translation>
    </message>
    <message>
        <location filename="../src/ui/oauth2_form.ui" line="78"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../src/ui/oauth2_form.ui" line="85"/>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location filename="../src/ui/oauth2_form.cpp" line="25"/>
        <source>%1認証</source>
        <translation>%1 sign-in</translation>
    </message>
    <message>
        <location filename="../src/ui/oauth2_form.cpp" line="125"/>
        <source>%1認証が完了しました</source>
        <translation>Signed in to %1</translation>
    </message>
    <message>
        <location filename="../src/ui/oauth2_form.cpp" line="133"/>
        <source>コードが受け付けられませんでした
(%1)</source>
        <translation>The code was not accepted
(%1)</translation>
    </message>
    <message>
        <location filename="../src/ui/oauth2_form.cpp" line="151"/>
        <source>ブラウザを起動できませんでした
認証URLをコピーしてブラウザで開いてください</source>
        <translation>The browser could not be started
Copy the sign-in URL and open it in a browser</translation>
    </message>
</context>
<context>
    <name>SelectFtpDirForm</name>
    <message>
        <location filename="../src/ui/select_ftp_dir_form.ui" line="5"/>
        <source>ディレクトリ選択 - FTP</source>
        <translation>Choose a directory - FTP</translation>
    </message>
    <message>
        <location filename="../src/ui/select_ftp_dir_form.ui" line="9"/>
        <source>パス(&amp;P):</source>
        <translation>&amp;Path:</translation>
    </message>
    <message>
        <location filename="../src/ui/select_ftp_dir_form.ui" line="21"/>
        <source>上へ</source>
        <translation>Up</translation>
    </message>
    <message>
        <location filename="../src/ui/select_ftp_dir_form.ui" line="29"/>
        <source>フォルダ/ファイル(&amp;F):</source>
        <translation>&amp;Folders/files:</translation>
    </message>
    <message>
        <location filename="../src/ui/select_ftp_dir_form.ui" line="44"/>
        <source>名前</source>
        <translation>Name</translation>
    </message>
    <message>
        <location filename="../src/ui/select_ftp_dir_form.ui" line="47"/>
        <source>サイズ</source>
        <translation>Size</translation>
    </message>
    <message>
        <location filename="../src/ui/select_ftp_dir_form.ui" line="50"/>
        <source>日付</source>
        <translation>Date</translation>
    </message>
    <message>
        <location filename="../src/ui/select_ftp_dir_form.ui" line="56"/>
        <source>情報(&amp;I):</source>
        <translation>&amp;Information:</translation>
    </message>
    <message>
        <location filename="../src/ui/select_ftp_dir_form.ui" line="75"/>
        <source>選択</source>
        <translation>Choose</translation>
    </message>
    <message>
        <location filename="../src/ui/select_ftp_dir_form.ui" line="81"/>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location filename="../src/ui/select_ftp_dir_form.cpp" line="102"/>
        <source>ホストへ接続しています</source>
        <translation>Connecting to the host</translation>
    </message>
    <message>
        <location filename="../src/ui/select_ftp_dir_form.cpp" line="110"/>
        <source>ホストの接続に失敗しました</source>
        <translation>The host could not be reached</translation>
    </message>
    <message>
        <location filename="../src/ui/select_ftp_dir_form.cpp" line="113"/>
        <source>ホストへ接続しました</source>
        <translation>Connected to the host</translation>
    </message>
    <message>
        <location filename="../src/ui/select_ftp_dir_form.cpp" line="125"/>
        <source>ホストに接続していません</source>
        <translation>Not connected to the host</translation>
    </message>
    <message>
        <location filename="../src/ui/select_ftp_dir_form.cpp" line="128"/>
        <source>ディレクトリを開いています</source>
        <translation>Opening the directory</translation>
    </message>
    <message>
        <location filename="../src/ui/select_ftp_dir_form.cpp" line="135"/>
        <source>%1 を開けませんでした</source>
        <translation>%1 could not be opened</translation>
    </message>
    <message>
        <location filename="../src/ui/select_ftp_dir_form.cpp" line="140"/>
        <source>一覧を取得しています</source>
        <translation>Reading the list</translation>
    </message>
    <message>
        <location filename="../src/ui/select_ftp_dir_form.cpp" line="156"/>
        <source>一覧の取得に失敗しました</source>
        <translation>The list could not be read</translation>
    </message>
    <message>
        <location filename="../src/ui/select_ftp_dir_form.cpp" line="184"/>
        <source>一覧を取得しました</source>
        <translation>List read</translation>
    </message>
</context>
<context>
    <name>SetupForm</name>
    <message>
        <location filename="../src/ui/setup_form.ui" line="5"/>
        <source>設定</source>
        <translation>Settings</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="12"/>
        <source>IMAP4接続</source>
        <translation>IMAP4 server</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="16"/>
        <source>接続先(&amp;V):</source>
        <translation>Ser&amp;vice:</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="26"/>
        <location filename="../src/ui/setup_form.ui" line="293"/>
        <source>ホスト(&amp;H):</source>
        <translation>&amp;Host:</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="36"/>
        <location filename="../src/ui/setup_form.ui" line="304"/>
        <source>ポート(&amp;P):</source>
        <translation>&amp;Port:</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="49"/>
        <source>STARTTLSで暗号化する (ポート143のサーバー)(&amp;S)</source>
        <translation>Encrypt with &amp;STARTTLS (servers on port 143)</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="54"/>
        <location filename="../src/ui/setup_form.ui" line="324"/>
        <source>アカウント(&amp;A):</source>
        <translation>&amp;Account:</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="64"/>
        <location filename="../src/ui/setup_form.ui" line="335"/>
        <source>パスワード(&amp;W):</source>
        <translation>Pass&amp;word:</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="77"/>
        <location filename="../src/ui/setup_form.cpp" line="206"/>
        <source>Google OAuth2 認証</source>
        <translation>Google OAuth2 sign-in</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="88"/>
        <source>接続テスト(&amp;T)</source>
        <translation>&amp;Test connection</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="108"/>
        <source>IMAP4送信</source>
        <translation>IMAP4 upload</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="112"/>
        <source>受信メールの保存先ラベル(&amp;L):</source>
        <translation>&amp;Label for received mail:</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="124"/>
        <location filename="../src/ui/setup_form.ui" line="268"/>
        <location filename="../src/ui/setup_form.ui" line="360"/>
        <location filename="../src/ui/setup_form.ui" line="419"/>
        <source>参照(&amp;R)</source>
        <translation>B&amp;rowse</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="132"/>
        <source>送信メールの保存先ラベル(&amp;S):</source>
        <translation>Label for &amp;sent mail:</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="144"/>
        <source>参照(&amp;E)</source>
        <translation>Brows&amp;e</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="152"/>
        <source>リトライ回数(&amp;T):</source>
        <translation>A&amp;ttempts:</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="173"/>
        <source>サーバーの受け入れ上限で止まったら1時間後に続ける(&amp;W)</source>
        <translation>When the server&apos;s limit stops the upload, go on an hour later (&amp;W)</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="184"/>
        <source>Gmail連絡先</source>
        <translation>Gmail contacts</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="188"/>
        <source>&amp;Gmail連絡先の名称を使用 (IMAP4接続でGoogle認証必須)</source>
        <translation>Use the names of the &amp;Gmail contacts (needs the Google sign-in on the IMAP4 tab)</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="195"/>
        <source>最大取得件数(&amp;M):</source>
        <translation>&amp;Most contacts:</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="224"/>
        <source>Eml/Vmgファイル</source>
        <translation>Eml/Vmg files</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="228"/>
        <source>取得先</source>
        <translation>Source</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="232"/>
        <source>常にフォルダから取得(&amp;O)</source>
        <translation>Always from the f&amp;older</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="237"/>
        <source>常に&amp;FTPサーバから取得</source>
        <translation>Always from the &amp;FTP server</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="242"/>
        <source>フォルダが見つからない時は、F&amp;TPサーバから取得</source>
        <translation>From the F&amp;TP server when the folder is not found</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="250"/>
        <source>スキップしたファイルも表示する(&amp;K)</source>
        <translation>List the s&amp;kipped files too</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="255"/>
        <source>フォルダ(&amp;O):</source>
        <translation>F&amp;older:</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="277"/>
        <source>※未入力の場合は「フォルダが見つからない」扱いです</source>
        <translation>An empty field counts as &quot;the folder is not found&quot;</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="289"/>
        <source>FTP取得</source>
        <translation>FTP source</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="318"/>
        <source>パッシブモード(&amp;S)</source>
        <translation>Pa&amp;ssive mode</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="347"/>
        <source>ディレクトリ(&amp;D):</source>
        <translation>&amp;Directory:</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="375"/>
        <source>バックアップと削除</source>
        <translation>Backup and removal</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="379"/>
        <source>完了した Eml/Vmg ファイル</source>
        <translation>Uploaded Eml/Vmg files</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="383"/>
        <source>何もしない(&amp;N)</source>
        <translation>Do &amp;nothing</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="388"/>
        <source>バックアップフォルダへコピー(&amp;C)</source>
        <translation>&amp;Copy to the backup folder</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="393"/>
        <source>バックアップフォルダへコピーして削除(&amp;B)</source>
        <translation>Copy to the &amp;backup folder and delete</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="398"/>
        <source>削除(&amp;D)</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="406"/>
        <source>バックアップフォルダ(&amp;O):</source>
        <translation>Backup f&amp;older:</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="434"/>
        <source>iモード移行</source>
        <translation>i-mode</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="438"/>
        <source>From および To に記載が無いメールへ &amp;iモードアドレスを挿入</source>
        <translation>Insert the &amp;i-mode address into mail without From or To</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="443"/>
        <source>メールアドレス(&amp;M):</source>
        <translation>&amp;Mail address:</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="454"/>
        <source>適用するメールの日付(&amp;D):</source>
        <translation>For mail &amp;dated:</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="464"/>
        <source>yyyy/MM/dd</source>
        <translation>yyyy/MM/dd</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="470"/>
        <source>より古いメール (左記日付含まず)</source>
        <translation>and older (that day not included)</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="489"/>
        <source>バージョン</source>
        <translation>Version</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="511"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.ui" line="517"/>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.cpp" line="43"/>
        <source>
▼ Postlift version $VERSION$

▼ 免責
このアプリケーションを利用して受けたいかなる損害も作者は負いません

▼ 使用ライブラリ
実行には、OpenSSL のライブラリ (libssl と libcrypto) が必要です
   ※この環境の OpenSSL: </source>
        <translation>
▼ Postlift version $VERSION$

▼ Disclaimer
The authors accept no liability for any damage from using this program

▼ Libraries
The program needs the OpenSSL libraries (libssl and libcrypto)
   * OpenSSL here: </translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.cpp" line="95"/>
        <source>その他のサーバー</source>
        <translation>Another server</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.cpp" line="149"/>
        <source>Eml/Vmgファイルのフォルダを選択して下さい</source>
        <translation>Choose the folder of the Eml/Vmg files</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.cpp" line="153"/>
        <source>バックアップ先フォルダを選択して下さい</source>
        <translation>Choose the backup folder</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.cpp" line="205"/>
        <source>Microsoft OAuth2 認証</source>
        <translation>Microsoft OAuth2 sign-in</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.cpp" line="382"/>
        <source>ラベルの取得に失敗しました</source>
        <translation>The labels could not be read</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.cpp" line="405"/>
        <source>[OAuth2] ClientId と ClientSecret</source>
        <translation>[OAuth2] ClientId and ClientSecret</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.cpp" line="406"/>
        <source>%1認証のクライアントが設定されていません
(%2 の %3)</source>
        <translation>No %1 sign-in client is set up
(%3 in %2)</translation>
    </message>
    <message>
        <location filename="../src/ui/setup_form.cpp" line="420"/>
        <source>%1認証の結果を設定ファイルへ保存できませんでした
(%2)</source>
        <translation>The %1 sign-in could not be saved to the settings file
(%2)</translation>
    </message>
</context>
</TS>
