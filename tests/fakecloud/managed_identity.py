"""Models of the managed identity endpoints, each served by a plain HTTP
listener of its own: App Service (IDENTITY_ENDPOINT + IDENTITY_HEADER,
api-version 2019-08-01), the older App Service endpoint (MSI_ENDPOINT +
MSI_SECRET, api-version 2017-09-01, header "secret", a date as expires_on),
the instance metadata service (IMDS, api-version 2018-02-01, header
"Metadata: true"; 410 to everything while `upgrade(seconds)` lasts) and
the Azure Arc agent (api-version 2019-11-01, a key-file challenge).

Thread-safe: state is read-only after setup except for the token store
and the request list, which have their own locks.
"""

import datetime
import threading
import time
import uuid

from .answers import Answer

SYSTEM_CLIENT_ID = "5157e000-0000-4000-8000-000000000001"


class ManagedIdentity:
    """One endpoint. `client_ids` are the user-assigned identities (by
    client id) it knows; `system` whether a system-assigned identity exists.
    `kind` is "app_service", "app_service_2017", "imds" or "arc"."""

    PATHS = {"app_service": "/msi/token", "app_service_2017": "/MSI/token/",
             "imds": "/metadata/identity/oauth2/token", "arc": "/metadata/identity/oauth2/token"}

    def __init__(self, store, kind, tenant, *, secret=None, client_ids=(), system=True,
                 expires_in=3599, key_path=None, key=None):
        self.store = store
        self.kind = kind
        self.tenant = tenant
        self.secret = secret
        self.client_ids = set(client_ids)
        self.system = system
        self.expires_in = expires_in
        self.key_path = key_path
        self.key = key
        self.upgrading_until = 0.0  # time.monotonic() before which IMDS answers 410
        self.listener = None
        self._lock = threading.Lock()
        self.token_requests = []

    @property
    def path(self):
        return self.PATHS[self.kind]

    def upgrade(self, seconds):
        """IMDS answers every request with 410 for the next `seconds`."""
        self.upgrading_until = time.monotonic() + seconds

    @property
    def endpoint(self):
        return self.listener.url + self.path

    @property
    def env(self):
        """The variables that point a client at this endpoint."""
        if self.kind == "app_service":
            return {"IDENTITY_ENDPOINT": self.endpoint, "IDENTITY_HEADER": self.secret}
        if self.kind == "app_service_2017":
            return {"MSI_ENDPOINT": self.endpoint, "MSI_SECRET": self.secret}
        if self.kind == "arc":
            return {"IDENTITY_ENDPOINT": self.endpoint, "IMDS_ENDPOINT": self.listener.url}
        return {"AZURE_POD_IDENTITY_AUTHORITY_HOST": self.listener.url}

    def handle(self, req):
        if req.path != self.path or req.method != "GET":
            return None
        with self._lock:
            self.token_requests.append(req)
        if self.kind == "app_service":
            return self._app_service(req)
        if self.kind == "app_service_2017":
            return self._app_service_2017(req)
        if self.kind == "arc":
            return self._arc(req)
        return self._imds(req)

    def _identity(self, req):
        """(client id, None) or (None, error answer)."""
        wanted = req.param("client_id")
        if wanted is None and (req.param("object_id") or req.param("msi_res_id")
                               or req.param("mi_res_id") or req.param("principal_id")):
            return None, "Identity not found"
        if wanted is None:
            return (SYSTEM_CLIENT_ID, None) if self.system else (None, "Identity not found")
        return (wanted, None) if wanted in self.client_ids else (None, "Identity not found")

    def _issue(self, resource, client_id):
        rec = self.store.issue(resource, self.tenant, client_id, "managed_identity",
                               expires_in=self.expires_in)
        return rec, str(int(rec.expires_at))

    @staticmethod
    def _app_service_error(status, message):
        return Answer(status, {"statusCode": status, "message": message,
                               "correlationId": str(uuid.uuid4())})

    def _app_service(self, req):
        if req.headers.get("X-IDENTITY-HEADER") != self.secret:
            return self._app_service_error(401, "Unauthorized request")
        if req.param("api-version") != "2019-08-01":
            return self._app_service_error(400, "Invalid api-version")
        resource = req.param("resource")
        if not resource:
            return self._app_service_error(400, "resource is required")
        client_id, problem = self._identity(req)
        if problem:
            return self._app_service_error(400, problem)
        rec, expires_on = self._issue(resource, client_id)
        return Answer.json({"access_token": rec.token, "expires_on": expires_on,
                            "resource": resource, "token_type": "Bearer",
                            "client_id": client_id})

    def _imds(self, req):
        if time.monotonic() < self.upgrading_until:
            return Answer(410, {"error": "service_unavailable",
                                "error_description": "IMDS is being upgraded"})
        if (req.headers.get("Metadata") or "").lower() != "true":
            return Answer(400, {"error": "invalid_request",
                                "error_description": "Required metadata header not specified"})
        if req.param("api-version") is None:
            return Answer(400, {"error": "invalid_request",
                                "error_description": "Required query variable 'api-version' "
                                                     "is missing"})
        resource = req.param("resource")
        if not resource:
            return Answer(400, {"error": "invalid_request",
                                "error_description": "Required query variable 'resource' is "
                                                     "missing"})
        client_id, problem = self._identity(req)
        if problem:
            return Answer(400, {"error": "invalid_request", "error_description": problem})
        rec, expires_on = self._issue(resource, client_id)
        now = int(time.time())
        return Answer.json({"access_token": rec.token, "client_id": client_id,
                            "expires_in": str(self.expires_in), "expires_on": expires_on,
                            "ext_expires_in": str(self.expires_in), "not_before": str(now),
                            "resource": resource, "token_type": "Bearer"})

    def _app_service_2017(self, req):
        if req.headers.get("secret") != self.secret:
            return self._app_service_error(401, "Unauthorized request")
        if req.param("api-version") != "2017-09-01":
            return self._app_service_error(400, "Invalid api-version")
        resource = req.param("resource")
        if not resource:
            return self._app_service_error(400, "resource is required")
        wanted = req.param("clientid")
        if wanted is None:
            client_id = SYSTEM_CLIENT_ID if self.system else None
        else:
            client_id = wanted if wanted in self.client_ids else None
        if client_id is None:
            return self._app_service_error(400, "Identity not found")
        rec = self.store.issue(resource, self.tenant, client_id, "managed_identity",
                               expires_in=self.expires_in)
        when = datetime.datetime.fromtimestamp(int(rec.expires_at), datetime.timezone.utc)
        return Answer.json({"access_token": rec.token,
                            "expires_on": when.strftime("%m/%d/%Y %I:%M:%S %p +00:00"),
                            "resource": resource, "token_type": "Bearer"})

    def _arc(self, req):
        if (req.headers.get("Metadata") or "").lower() != "true":
            return Answer(400, {"error": "invalid_request",
                                "error_description": "Required metadata header not specified"})
        if req.param("api-version") != "2019-11-01":
            return Answer(400, {"error": "invalid_request",
                                "error_description": "Invalid api-version"})
        auth = req.headers.get("Authorization")
        if auth is None:
            return Answer(401, {"error": "unauthorized_client"},
                          headers=[("WWW-Authenticate", f"Basic realm={self.key_path}")])
        if auth != f"Basic {self.key}":
            return Answer(401, {"error": "invalid_client",
                                "error_description": "Invalid secret"})
        resource = req.param("resource")
        rec, expires_on = self._issue(resource, SYSTEM_CLIENT_ID)
        return Answer.json({"access_token": rec.token, "expires_in": str(self.expires_in),
                            "expires_on": expires_on, "resource": resource,
                            "token_type": "Bearer"})
